#include <mach-o/dyld.h>

#include <string>

#include "platform/env.hpp"

namespace zorvik::platform {

std::string startPath() {
    // The executable path handed to the process beside its environment, unresolved.
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string path(size, '\0');
    if (_NSGetExecutablePath(path.data(), &size) != 0) return "";
    path.resize(path.find('\0'));
    return path;
}

std::string gameDataDir(std::string_view home) { return std::string(home) + "/Library/Application Support/minecraft"; }

std::vector<std::string> documentsCandidates(std::string_view) { return {"Documents"}; }

}  // namespace zorvik::platform
