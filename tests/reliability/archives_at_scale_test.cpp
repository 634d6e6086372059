// Archives far beyond a real release's size or shape: each installs correctly or fails with a
// clear text, and nothing lands outside the destination.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "archive/remove_tree.hpp"
#include "archive/unpack.hpp"
#include "base/unique_fd.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

// Opens or creates a chain of folders named "d", depth deep below the folder, through
// descriptors, since the whole path is far longer than the system takes at once.
UniqueFd walkChain(int folder, int depth, bool create) {
    UniqueFd current(::dup(folder));
    for (int i = 0; i < depth; ++i) {
        if (create) ::mkdirat(current.get(), "d", 0755);
        UniqueFd next(::openat(current.get(), "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
        if (!next) return {};
        current = std::move(next);
    }
    return current;
}

std::string leafOf(const std::string& root, int depth) {
    const UniqueFd top(::open(root.c_str(), O_RDONLY | O_DIRECTORY));
    const UniqueFd deepest = walkChain(top.get(), depth, false);
    if (!deepest) return "(chain broken)";
    const UniqueFd leaf(::openat(deepest.get(), "leaf", O_RDONLY));
    char bytes[16] = {};
    return leaf && ::read(leaf.get(), bytes, sizeof bytes - 1) >= 0 ? bytes : "(no leaf)";
}

TEST(ArchivesAtScale, ATreeTenThousandFoldersDeepInstallsAndIsReplaced) {
    constexpr int depth = 10'000;
    const TempDir dir;
    fs::create_directory(dir / "src");
    {
        const UniqueFd src(::open((dir / "src").c_str(), O_RDONLY | O_DIRECTORY));
        const UniqueFd deepest = walkChain(src.get(), depth, true);
        ASSERT_TRUE(deepest);
        const UniqueFd leaf(::openat(deepest.get(), "leaf", O_WRONLY | O_CREAT, 0644));
        ASSERT_EQ(::write(leaf.get(), "deep", 4), 4);
    }
    const std::string archive = dir / "deep.tar.zst";
    ASSERT_EQ(runProcess({"sh", "-c", "tar --format=pax -cf - d | zstd -q -o " + archive}, {.cwd = dir / "src"}).status,
              0);
    ASSERT_TRUE(zorvik::removeTree(dir / "src").has_value());

    const std::string dest = dir / "dest";
    for (const char* pass : {"into nothing", "over the installed tree"}) {
        SCOPED_TRACE(pass);
        const Result<> unpacked = UnpackFile(UnpackTarZst, archive, dest);
        ASSERT_TRUE(unpacked.has_value()) << unpacked.error().text;
        EXPECT_EQ(leafOf(dest, depth), "deep");
    }
    const Result<> removed = zorvik::removeTree(dest);
    EXPECT_TRUE(removed.has_value()) << removed.error().text;
    EXPECT_FALSE(fs::exists(dest));
}

}  // namespace
}  // namespace zorvik::test
