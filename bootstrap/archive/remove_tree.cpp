#include "archive/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "base/unique_dir.hpp"
#include "base/unique_fd.hpp"

namespace zorvik {

namespace {

// A folder entered on the way down, and who it is, so that the way back up can be checked.
struct Entered {
    std::string name;
    dev_t device;
    ino_t inode;
};

bool isDirectory(int parentFd, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
    struct stat status {};
    return fstatat(parentFd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

// The folders below the top, one descriptor at a time, whatever the depth: the way back up
// goes through "..", checked to arrive at the folder it left.
class TreeRemover {
public:
    TreeRemover(UniqueFd top, std::string path) : fd_(std::move(top)), path_(std::move(path)) {}

    // Removes everything beneath the top folder except its entry named keep.
    Result<> emptyTop(std::string_view keep) {
        TRY(enter(""));
        while (true) {
            const std::optional<std::string> folder = TRY(removeFilesUntilFolder(entered_.size() == 1 ? keep : ""));
            if (folder) {
                UniqueFd child(openat(fd_.get(), folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!child) return systemFail("openat", here() + "/" + *folder, errno);
                fd_ = std::move(child);
                TRY(enter(*folder));
            } else if (entered_.size() == 1) {
                return {};
            } else {
                TRY(leaveAndRemove());
            }
        }
    }

private:
    Result<> enter(std::string name) {
        struct stat status {};
        if (fstat(fd_.get(), &status) != 0) return systemFail("fstat", here() + "/" + name, errno);
        entered_.push_back({std::move(name), status.st_dev, status.st_ino});
        return {};
    }

    // Unlinks the current folder's non-folders; stops at its first folder and names it.
    Result<std::optional<std::string>> removeFilesUntilFolder(std::string_view keep) {
        const int copy = dup(fd_.get());
        if (copy < 0) return systemFail("dup", here(), errno);
        UniqueDir dir(fdopendir(copy));
        if (!dir) {
            close(copy);
            return systemFail("fdopendir", here(), errno);
        }
        while (true) {
            errno = 0;
            const dirent* entry = readdir(dir.get());
            if (!entry) {
                if (errno != 0) return systemFail("readdir", here(), errno);
                return std::nullopt;
            }
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || name == keep) continue;
            if (isDirectory(fd_.get(), *entry)) return std::string(name);
            if (unlinkat(fd_.get(), name, 0) != 0) return systemFail("unlinkat", here() + "/" + name, errno);
        }
    }

    // Goes up to the parent of the emptied current folder and removes it.
    Result<> leaveAndRemove() {
        UniqueFd parent(openat(fd_.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const Entered left = entered_.back();
        entered_.pop_back();
        if (!parent) return systemFail("openat", here() + "/" + left.name + "/..", errno);
        struct stat status {};
        if (fstat(parent.get(), &status) != 0 || status.st_dev != entered_.back().device ||
            status.st_ino != entered_.back().inode)
            return fail("unlinkat " + here() + "/" + left.name + ": folder moved while it was removed");
        fd_ = std::move(parent);
        if (unlinkat(fd_.get(), left.name.c_str(), AT_REMOVEDIR) != 0)
            return systemFail("unlinkat", here() + "/" + left.name, errno);
        return {};
    }

    // The current folder's path, for failure texts only.
    std::string here() const {
        std::string path = path_;
        for (size_t i = 1; i < entered_.size(); ++i) path += "/" + entered_[i].name;
        return path;
    }

    UniqueFd fd_;
    std::string path_;
    std::vector<Entered> entered_;  // the top first
};

Result<UniqueFd> openFolder(const std::string& path) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return systemFail("open", path, errno);
    return fd;
}

}  // namespace

Result<> removeTree(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return {};
        return systemFail("lstat", path, errno);
    }
    if (S_ISDIR(status.st_mode)) {
        TRY(TreeRemover(TRY(openFolder(path)), path).emptyTop(""));
        if (rmdir(path.c_str()) != 0) return systemFail("unlinkat", path, errno);
    } else if (unlink(path.c_str()) != 0) {
        return systemFail("unlinkat", path, errno);
    }
    return {};
}

Result<> removeContentsExcept(const std::string& folder, std::string_view keep) {
    return TreeRemover(TRY(openFolder(folder)), folder).emptyTop(keep);
}

}  // namespace zorvik
