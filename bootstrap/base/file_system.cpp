#include "base/file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "base/file_reader.hpp"
#include "base/flush_to_disk.hpp"
#include "base/path.hpp"
#include "base/remove_on_exit.hpp"
#include "base/temporary_path.hpp"

namespace zorvik {

Result<> makeDirectories(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return {};
        return systemFail("mkdir", path, ENOTDIR);
    }
    const std::string parent = dirName(path);
    // dirName gives back "/" and "." unchanged, which ends the recursion. For a missing "/a/b",
    // "/a" is made first, since mkdir creates one level only.
    if (parent != path) TRY(makeDirectories(parent));
    // For "/a/b/" the parent is "/a/b", so the directory already exists by now and EEXIST is
    // expected.
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return systemFail("mkdir", path, errno);
    return {};
}

Result<> writeAll(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return systemFail("write", path, errno);
        // write may take fewer bytes than asked, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<> writeAllAt(int fd, std::string_view bytes, std::int64_t offset, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return systemFail("write", path, errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    return {};
}

Result<std::string> readWholeFile(const std::string& path) {
    FileReader file = TRY(FileReader::open(path));
    // Room for all of it at once: a kept index is megabytes, copied again at each doubling.
    struct stat status {};
    return readToEnd(file, ::stat(path.c_str(), &status) == 0 ? static_cast<size_t>(status.st_size) : 0);
}

Result<std::string> readToEnd(ByteReader& reader, size_t expected) {
    std::string bytes;
    bytes.reserve(expected);
    char buffer[65536];
    while (const size_t count = TRY(reader.read(buffer, sizeof buffer))) bytes.append(buffer, count);
    return bytes;
}

Result<> writeFileDurably(const std::string& path, std::string_view bytes) {
    const std::string temporary = temporaryPathOf(path);
    const RemoveOnExit removeTemporary(temporary);
    UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0777));
    if (!file) return systemFail("open", temporary, errno);
    TRY(writeAll(file.get(), bytes, temporary));
    TRY(flushToDisk(file.get(), temporary));
    TRY(closeWritten(std::move(file), temporary));
    if (::rename(temporary.c_str(), path.c_str()) != 0) return systemFail("rename", temporary + " " + path, errno);
    return flushFile(dirName(path));
}

Result<> removeDurably(const std::string& path) {
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT) return {};
        return systemFail("unlink", path, errno);
    }
    return flushFile(dirName(path));
}

Result<UniqueFd> openToFlush(const std::string& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // Flushing needs a descriptor, not reading: a file that may only be written is opened for
    // writing, and nothing is written through it.
    if (!file && errno == EACCES) file = UniqueFd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!file) return systemFail("open", path, errno);
    return file;
}

Result<> flushFile(const std::string& path) {
    const UniqueFd file = TRY(openToFlush(path));
    return flushToDisk(file.get(), path);
}

Result<> closeWritten(UniqueFd file, const std::string& path) {
    // Not retried on EINTR: the descriptor is gone either way.
    if (::close(file.release()) != 0) return systemFail("close", path, errno);
    return {};
}

std::string unixNanoseconds() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

bool checkDirExists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool checkFileExists(const std::string& path) {
    struct stat status {};
    // Other errors, such as a folder that may not be searched, answer true: the file could still
    // be there.
    return ::stat(path.c_str(), &status) == 0 || errno != ENOENT;
}

}  // namespace zorvik
