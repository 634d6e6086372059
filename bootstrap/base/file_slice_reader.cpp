#include "base/file_slice_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zorvik {

Result<std::size_t> FileSliceReader::read(char* data, std::size_t size) {
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(size), end_ - at_));
    if (wanted == 0) return 0;
    while (true) {
        const ssize_t count = ::pread(fd_, data, wanted, at_);
        if (count == 0) return unexpectedEof();
        if (count > 0) {
            at_ += count;
            return static_cast<std::size_t>(count);
        }
        if (errno != EINTR) return systemFail("read", path_, errno);
    }
}

}  // namespace zorvik
