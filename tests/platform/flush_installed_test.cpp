// Putting an installed payload on disk: the one call of this platform, and the walk that flushes
// file by file where no such call exists, tried here on both shapes of payload.
#include "platform/flush_installed.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/flush_each_file.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

using Flush = Result<> (*)(const std::string&);

TEST(FlushInstalled, FlushesAFileOrAWholeTreeAndFailsForNothing) {
    const test::TempDir dir;
    fs::create_directories(dir / "game/lib/empty");
    test::writeFile(dir / "game/lib/a.jar", "a");
    test::writeFile(dir / "game/write-only", "x");
    fs::permissions(dir / "game/write-only", fs::perms::owner_write);
    fs::create_symlink("missing", dir / "game/dangling");
    test::writeFile(dir / "notes.txt", "notes");

    for (const Flush flush : {flushInstalled, flushEachFile}) {
        for (const char* payload : {"game", "notes.txt"}) {
            SCOPED_TRACE(payload);
            const Result<> flushed = flush(dir / payload);
            EXPECT_TRUE(flushed.has_value()) << flushed.error().text;
        }
        const Result<> missing = flush(dir / "missing");
        ASSERT_FALSE(missing.has_value());
        EXPECT_TRUE(missing.error().text.ends_with(dir / "missing: no such file or directory")) << missing.error().text;
    }
}

// The flush's failure text, empty for none, as a user who may not read the payload: root may open
// every file, so a child process run as root gives its rights up first.
std::string flushedAsUser(Flush flush, const std::string& path) {
    return test::runInChild([&] {
               constexpr uid_t nobody = 65534;
               if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) return std::string("setuid failed");
               const Result<> flushed = flush(path);
               return flushed ? std::string() : flushed.error().text;
           })
        .text;
}

// A file the process may write but not read is flushed through a descriptor opened for writing;
// one it may not open at all fails the flush, instead of staying off the disk unnoticed.
TEST(FlushInstalled, FlushesFilesItMayNotReadAndFailsForOnesItCannotOpen) {
    const test::TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    fs::create_directories(dir / "game/lib");
    test::writeFile(dir / "game/lib/write-only", "x");
    test::writeFile(dir / "write-only", "x");
    fs::create_directories(dir / "sealed");
    test::writeFile(dir / "sealed/closed", "x");
    for (const char* file : {"game/lib/write-only", "write-only"})
        fs::permissions(dir / file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
    fs::permissions(dir / "sealed/closed", fs::perms::none);

    struct Case {
        const char* name;
        Flush flush;
        std::string payload;
        std::string want;  // the end of the failure text, empty for none
    } const cases[] = {
        {"each file of a tree holding a write-only file", flushEachFile, "game", ""},
        {"each file: a write-only file alone", flushEachFile, "write-only", ""},
        {"installed: a write-only file alone", flushInstalled, "write-only", ""},
        {"each file of a tree holding a file that cannot be opened", flushEachFile, "sealed",
         "open " + dir / "sealed/closed" + ": permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string failure = flushedAsUser(c.flush, dir / c.payload);
        if (c.want.empty()) EXPECT_EQ(failure, "");
        else EXPECT_TRUE(failure.ends_with(c.want)) << failure;
    }
}

}  // namespace
}  // namespace zorvik
