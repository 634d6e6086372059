#include "base/error.hpp"

#include <cctype>
#include <cstring>

namespace zorvik {

std::string lowerFirst(std::string text) {
    const auto upper = [&text](size_t i) {
        return i < text.size() && std::isupper(static_cast<unsigned char>(text[i]));
    };
    if (upper(0) && !upper(1)) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

std::string systemReason(int errnum) {
    const char* description = strerrordesc_np(errnum);
    return lowerFirst(description ? description : "errno " + std::to_string(errnum));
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
