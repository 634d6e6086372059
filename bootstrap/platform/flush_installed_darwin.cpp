#include "platform/flush_installed.hpp"

#include "base/file_system.hpp"
#include "base/path.hpp"
#include "platform/flush_each_file.hpp"

namespace zorvik {

// macOS flushes one file at a time; its entry in the folder holding it goes on the disk last.
Result<> flushInstalled(const std::string& path) {
    TRY(flushEachFile(path));
    return flushFile(dirName(path));
}

}  // namespace zorvik
