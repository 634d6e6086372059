#include "base/flush_to_disk.hpp"

#include <unistd.h>

#include <cerrno>

namespace zorvik {

// fsync waits for the drive to have the data stored, flushing its cache.
Result<> flushToDisk(int fd, const std::string& path) {
    if (::fsync(fd) != 0) return systemFail("fsync", path, errno);
    return {};
}

}  // namespace zorvik
