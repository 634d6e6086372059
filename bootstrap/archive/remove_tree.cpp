#include "archive/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/unique_fd.hpp"

namespace zorvik {

namespace {

struct CloseDir {
    void operator()(DIR* dir) const { closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, CloseDir>;

bool isDirectory(int parentFd, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
    struct stat status {};
    return fstatat(parentFd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

// Empties the open directory, working through descriptors so that each entry costs one call.
Result<> removeContents(UniqueFd directoryFd, const std::string& path) {
    UniqueDir dir(fdopendir(directoryFd.get()));
    if (!dir) return systemFail("fdopendir", path, errno);
    const int fd = directoryFd.release();
    while (true) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (!entry) {
            if (errno != 0) return systemFail("readdir", path, errno);
            return {};
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        const bool directory = isDirectory(fd, *entry);
        if (directory) {
            UniqueFd child(openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child) return systemFail("openat", path + "/" + name, errno);
            TRY(removeContents(std::move(child), path + "/" + name));
        }
        if (unlinkat(fd, name, directory ? AT_REMOVEDIR : 0) != 0)
            return systemFail("unlinkat", path + "/" + name, errno);
    }
}

}  // namespace

Result<> removeTree(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return {};
        return systemFail("lstat", path, errno);
    }
    if (S_ISDIR(status.st_mode)) {
        UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) return systemFail("open", path, errno);
        TRY(removeContents(std::move(fd), path));
        if (rmdir(path.c_str()) != 0) return systemFail("unlinkat", path, errno);
    } else if (unlink(path.c_str()) != 0) {
        return systemFail("unlinkat", path, errno);
    }
    return {};
}

}  // namespace zorvik
