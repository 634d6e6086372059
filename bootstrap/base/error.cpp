#include "base/error.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace zorvik {

std::string lowerFirst(std::string text) {
    const std::string_view word = std::string_view(text).substr(0, text.find_first_of(" /:"));
    const auto upper = [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; };
    if (!word.empty() && upper(word[0]) && std::none_of(word.begin() + 1, word.end(), upper))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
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
