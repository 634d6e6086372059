/*
 * Handles paths as text; only absolutePath asks the system, for the working directory when the
 * path is relative. The other functions build on cleanPath, which splits a path into segments and
 * puts the remaining ones together again.
 */
#include "base/path.hpp"

#include <unistd.h>
#include <cerrno>

#include <vector>

namespace zorvik {

std::string cleanPath(std::string_view path) {
    if (path.empty()) return ".";
    const bool rooted = path.front() == '/';
    std::vector<std::string_view> segments;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        start = end + 1;
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            // A ".." cancels the segment before it, but not an earlier "..". With nothing to
            // cancel it is kept in a relative path and dropped at the root: "a/../../b" gives
            // "../b", "/../b" gives "/b".
            if (!segments.empty() && segments.back() != "..") segments.pop_back();
            else if (!rooted) segments.push_back(segment);
            continue;
        }
        segments.push_back(segment);
    }
    std::string cleaned = rooted ? "/" : "";
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) cleaned += '/';
        cleaned += segments[i];
    }
    return cleaned.empty() ? "." : cleaned;
}

std::string joinPath(std::initializer_list<std::string_view> parts) {
    std::string joined;
    for (const std::string_view part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    // cleanPath would turn an empty text into ".", so a join of nothing is returned empty instead.
    return joined.empty() ? std::string() : cleanPath(joined);
}

Result<std::string> absolutePath(std::string_view path) {
    if (!path.empty() && path.front() == '/') return cleanPath(path);
    char buffer[4096];
    if (!getcwd(buffer, sizeof buffer)) return systemFail("getwd", ".", errno);
    return joinPath({buffer, path});
}

std::string dirName(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // The slash is kept so that "/a" leaves "/" rather than an empty path, which would clean to
    // ".".
    return cleanPath(path.substr(0, slash + 1));
}

}  // namespace zorvik
