/*
 * Maps payload URLs to local paths by text alone, without decoding percent escapes.
 */
#include "release_files.hpp"

#include "base/file_system.hpp"

namespace zorvik {

std::string_view urlPath(std::string_view url) { return url.substr(0, url.find_first_of("?#")); }

std::string releaseFileOf(const std::string& root, const std::string& server, std::string_view url) {
    if (!server.empty()) {
        const std::string base = "https://" + server + "/";
        // Existence is not checked here, so a missing payload still yields a path.
        return url.starts_with(base) ? root + "/" + std::string(urlPath(url.substr(base.size()))) : "";
    }
    const size_t host = url.find("://");
    const size_t path = host == std::string_view::npos ? host : url.find('/', host + 3);
    if (path == std::string_view::npos) return "";
    const std::string file = root + std::string(urlPath(url.substr(path)));
    return checkFileExists(file) ? file : "";
}

}  // namespace zorvik
