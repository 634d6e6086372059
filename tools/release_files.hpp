#pragma once

#include <string>
#include <string_view>

namespace zorvik {

// The URL without its query or fragment.
std::string_view urlPath(std::string_view url);

// The file of a release or tree at root for a payload URL: on https://SERVER/ its path under
// root (SERVER empty: any host, if the file is there); "" for a URL elsewhere.
std::string releaseFileOf(const std::string& root, const std::string& server, std::string_view url);

}  // namespace zorvik
