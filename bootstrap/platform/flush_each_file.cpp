#include "platform/flush_each_file.hpp"

#include <fts.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/file_system.hpp"
#include "base/flush_to_disk.hpp"

namespace zorvik {
namespace {

struct CloseFts {
    void operator()(FTS* tree) const { ::fts_close(tree); }
};
using UniqueFts = std::unique_ptr<FTS, CloseFts>;

}  // namespace

Result<> flushEachFile(const std::string& path) {
    std::string root = path;
    char* const roots[] = {root.data(), nullptr};
    const UniqueFts tree(::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr));
    if (!tree) return systemFail("fts_open", path, errno);
    // A folder is flushed once it is left, after everything in it. Each is handed to the drive;
    // the root, last, is put on the disk itself, and with it all handed over before: one wait
    // for the drive's cache instead of one per file.
    while (const FTSENT* entry = ::fts_read(tree.get())) {
        switch (entry->fts_info) {
            case FTS_F:
            case FTS_DP: {
                const UniqueFd file = TRY(openToFlush(entry->fts_path));
                if (entry->fts_level == FTS_ROOTLEVEL) {
                    TRY(flushToDisk(file.get(), entry->fts_path));
                } else if (::fsync(file.get()) != 0) {
                    return systemFail("fsync", entry->fts_path, errno);
                }
                break;
            }
            case FTS_DNR:
            case FTS_ERR:
            case FTS_NS:
                return systemFail("fts_read", entry->fts_path, entry->fts_errno);
            default:
                break;
        }
    }
    if (errno != 0) return systemFail("fts_read", path, errno);
    return {};
}

}  // namespace zorvik
