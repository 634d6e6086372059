/*
 * Builds and recognises temporary names made of a path, a dot and a time; the fixed width of the
 * time lets a name be told by its length and digits.
 */
#include "base/temporary_path.hpp"

#include <algorithm>

#include "base/file_system.hpp"

namespace zorvik {
namespace {

// Nanoseconds since 1970 have 19 digits from 2001 to 2286; fewer are padded with zeros.
constexpr std::size_t timeDigits = 19;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string temporaryPathOf(std::string_view path) {
    const std::string time = unixNanoseconds();
    return std::string(path) + "." + std::string(timeDigits - std::min(time.size(), timeDigits), '0') + time;
}

bool isTemporaryNameOf(std::string_view name, std::string_view baseName) {
    // The length is compared first, which keeps the index of the dot within the name.
    if (name.size() != baseName.size() + 1 + timeDigits || !name.starts_with(baseName) || name[baseName.size()] != '.')
        return false;
    return std::ranges::all_of(name.substr(baseName.size() + 1), isDigit);
}

}  // namespace zorvik
