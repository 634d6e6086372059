/*
 * Decides whether a destination falls on a file the program keeps for itself. The folder and the
 * destination are first brought to one form, then only the first name below the folder is tested,
 * so a path deeper inside such a name is refused as well.
 */
#include "update/own_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <optional>

#include "base/path.hpp"
#include "base/quote.hpp"
#include "base/temporary_path.hpp"

namespace zorvik {
namespace {

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    // tolower is undefined for negative values, which a plain char above 127 can have.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The first name below the folder on the way to the clean path; none outside it or at it.
std::optional<std::string_view> firstNameInside(std::string_view path, std::string_view folder) {
    // "/" already ends in its slash, so the name starts at 1; below "/opt/app" it starts at 9.
    const std::size_t start = folder == "/" ? 1 : folder.size() + 1;
    // The slash test keeps "/opt/application" from passing as inside "/opt/app"; the length test
    // before it keeps the index in range.
    if (path.size() <= start || !path.starts_with(folder) || path[start - 1] != '/') return std::nullopt;
    const std::string_view rest = path.substr(start);
    return rest.substr(0, rest.find('/'));
}

bool isOwnName(std::string_view name) {
    const std::string lower = lowerCase(name);
    if (lower.starts_with(logFileName) || lower.starts_with(keptManifestFileName)) return true;
    return std::ranges::any_of(std::initializer_list<std::string_view>{lockFileName, serialFileName, keysFileName},
                               [&lower](std::string_view own) {
                                   return lower == own || isTemporaryNameOf(lower, own) || isKeptNameOf(lower, own);
                               });
}

}  // namespace

Result<> checkNotOwnFile(std::string_view dst, std::string_view installDir) {
    const std::string folder = cleanPath(installDir);
    const std::string path = dst.starts_with('/') ? cleanPath(dst) : joinPath({folder, dst});
    if (const auto name = firstNameInside(path, folder); name && isOwnName(*name))
        return fail(fmt::format("destination is one of the program's own files: {}", escapedControls(path)));
    return {};
}

}  // namespace zorvik
