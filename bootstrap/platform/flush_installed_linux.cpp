#include "platform/flush_installed.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.hpp"

namespace zorvik {

// One call flushes the whole file system that holds the payload: a tree of thousands of files
// costs no more than one file.
Result<> flushInstalled(const std::string& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return systemFail("open", path, errno);
    if (::syncfs(file.get()) != 0) return systemFail("syncfs", path, errno);
    return {};
}

}  // namespace zorvik
