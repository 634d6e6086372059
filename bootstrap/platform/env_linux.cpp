#include <sys/auxv.h>

#include <fstream>
#include <string>

#include "platform/env.hpp"

namespace zorvik::platform {
namespace {

// XDG_DOCUMENTS_DIR from the user's user-dirs.dirs, relative to home, when it names a place
// under home ("$HOME/..."); absolute or missing entries give "".
std::string xdgDocuments(std::string_view home) {
    std::ifstream file(std::string(home) + "/.config/user-dirs.dirs");
    const std::string key = "XDG_DOCUMENTS_DIR=\"$HOME/";
    for (std::string line; std::getline(file, line);) {
        if (!line.starts_with(key) || !line.ends_with('"')) continue;
        return line.substr(key.size(), line.size() - key.size() - 1);
    }
    return "";
}

}  // namespace

std::string startPath() {
    // The path the kernel executed, as the caller wrote it: ./tool, sub/tool or /abs/link.
    const auto* path = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    return path ? path : "";
}

std::string gameDataDir(std::string_view home) { return std::string(home) + "/.minecraft"; }

std::vector<std::string> documentsCandidates(std::string_view home) {
    std::vector<std::string> candidates;
    if (std::string xdg = xdgDocuments(home); !xdg.empty()) candidates.push_back(std::move(xdg));
    candidates.push_back("Documents");
    return candidates;
}

}  // namespace zorvik::platform
