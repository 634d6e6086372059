#include "platform/flush_installed.hpp"

#include <unistd.h>

#include <cerrno>

#include "base/file_system.hpp"

namespace zorvik {

// One call flushes the whole file system that holds the payload: a tree of thousands of files
// costs no more than one file.
Result<> flushInstalled(const std::string& path) {
    const UniqueFd file = TRY(openToFlush(path));
    if (::syncfs(file.get()) != 0) return systemFail("syncfs", path, errno);
    return {};
}

}  // namespace zorvik
