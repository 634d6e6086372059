#pragma once

#include <dirent.h>

#include <memory>

namespace zorvik {

struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Owns one open directory stream and closes it once.
using UniqueDir = std::unique_ptr<DIR, CloseDir>;

}  // namespace zorvik
