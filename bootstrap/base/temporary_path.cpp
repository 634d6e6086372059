#include "base/temporary_path.hpp"

#include <algorithm>

#include "base/file_system.hpp"

namespace zorvik {
namespace {

// Nanoseconds since 1970 have 19 digits from 2001 to 2286; fewer are padded with zeros.
constexpr std::size_t timeDigits = 19;
// A SHA3-256 digest in hexadecimal.
constexpr std::size_t tagDigits = 64;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLowerHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }

// The name is baseName, ".", then `count` characters that pass the test.
template <class Test>
bool isNameWithSuffixOf(std::string_view name, std::string_view baseName, std::size_t count, Test test) {
    if (name.size() != baseName.size() + 1 + count || !name.starts_with(baseName) || name[baseName.size()] != '.')
        return false;
    return std::ranges::all_of(name.substr(baseName.size() + 1), test);
}

}  // namespace

std::string temporaryPathOf(std::string_view path) {
    const std::string time = unixNanoseconds();
    return std::string(path) + "." + std::string(timeDigits - std::min(time.size(), timeDigits), '0') + time;
}

bool isTemporaryNameOf(std::string_view name, std::string_view baseName) {
    return isNameWithSuffixOf(name, baseName, timeDigits, isDigit);
}

std::string keptPathOf(std::string_view path, std::string_view tag) {
    return std::string(path) + "." + std::string(tag);
}

bool isKeptNameOf(std::string_view name, std::string_view baseName) {
    return isNameWithSuffixOf(name, baseName, tagDigits, isLowerHex);
}

}  // namespace zorvik
