#include "base/flush_to_disk.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zorvik {

// fsync only hands the data to the drive, which may store it later and in another order;
// F_FULLFSYNC also has the drive write out its cache. File systems without it (network ones,
// some external and user-space ones) refuse it, and fsync is the most they offer.
Result<> flushToDisk(int fd, const std::string& path) {
    if (::fcntl(fd, F_FULLFSYNC) == 0) return {};
    if (errno != ENOTSUP && errno != ENOTTY && errno != EINVAL) return systemFail("fcntl F_FULLFSYNC", path, errno);
    if (::fsync(fd) != 0) return systemFail("fsync", path, errno);
    return {};
}

}  // namespace zorvik
