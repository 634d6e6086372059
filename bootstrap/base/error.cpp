#include "error.hpp"

#include <cctype>
#include <cstring>

namespace zorvik {

std::string systemReason(int errnum) {
    const char* description = strerrordesc_np(errnum);
    std::string reason = description ? description : "errno " + std::to_string(errnum);
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return reason;
}

std::unexpected<Error> systemFail(std::string_view operation, std::string_view path, int errnum) {
    std::string text(operation);
    text += ' ';
    text += path;
    text += ": ";
    text += systemReason(errnum);
    return fail(std::move(text));
}

}  // namespace zorvik
