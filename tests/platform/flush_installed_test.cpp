// Putting an installed payload on disk: the one call of this platform, and the walk that flushes
// file by file where no such call exists, tried here on both shapes of payload.
#include "platform/flush_installed.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/flush_each_file.hpp"
#include "support/temp_dir.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

TEST(FlushInstalled, FlushesAFileOrAWholeTreeAndFailsForNothing) {
    const test::TempDir dir;
    fs::create_directories(dir / "game/lib/empty");
    test::writeFile(dir / "game/lib/a.jar", "a");
    test::writeFile(dir / "game/unreadable", "x");
    fs::permissions(dir / "game/unreadable", fs::perms::none);
    fs::create_symlink("missing", dir / "game/dangling");
    test::writeFile(dir / "notes.txt", "notes");

    for (const auto flush : {flushInstalled, flushEachFile}) {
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

}  // namespace
}  // namespace zorvik
