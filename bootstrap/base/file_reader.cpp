/*
 * Opens a file and reads it through its descriptor, turning failed system calls into failures that
 * name the path.
 */
#include "base/file_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zorvik {

Result<FileReader> FileReader::open(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return systemFail("open", path, errno);
    return FileReader(std::move(fd), path);
}

Result<size_t> FileReader::read(char* data, size_t size) {
    while (true) {
        const ssize_t count = ::read(fd_.get(), data, size);
        if (count >= 0) return static_cast<size_t>(count);
        // A signal that arrives before any byte was read is no failure; the read is tried again.
        if (errno != EINTR) return systemFail("read", path_, errno);
    }
}

}  // namespace zorvik
