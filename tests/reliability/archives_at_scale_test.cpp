// Archives far beyond a real release's size or shape: each installs correctly or fails with a
// clear text, and nothing lands outside the destination.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "archive/remove_tree.hpp"
#include "archive/unpack.hpp"
#include "base/unique_fd.hpp"
#include "support/child_process.hpp"
#include "support/process.hpp"
#include "support/tar_builder.hpp"
#include "support/temp_dir.hpp"

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

// Opens or creates a chain of folders named "d", depth deep below the folder, through
// descriptors, since the whole path is far longer than the system takes at once.
UniqueFd walkChain(int folder, int depth, bool create) {
    // Works on a duplicate, so the caller's descriptor stays open and in the caller's hands.
    UniqueFd current(::dup(folder));
    for (int i = 0; i < depth; ++i) {
        // The result is not looked at: a folder that already exists is fine, and after another
        // failure the open that follows fails.
        if (create) ::mkdirat(current.get(), "d", 0755);
        // O_NOFOLLOW and O_DIRECTORY make a link or a file named "d" break the chain instead of
        // being followed.
        UniqueFd next(::openat(current.get(), "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
        if (!next) return {};
        current = std::move(next);
    }
    return current;
}

// Gives the leaf's content, or a text in parentheses saying what was missing, so that a failed
// comparison explains itself.
std::string leafOf(const std::string& root, int depth) {
    const UniqueFd top(::open(root.c_str(), O_RDONLY | O_DIRECTORY));
    const UniqueFd deepest = walkChain(top.get(), depth, false);
    if (!deepest) return "(chain broken)";
    const UniqueFd leaf(::openat(deepest.get(), "leaf", O_RDONLY));
    // Zero-filled, and the read takes at most 15 bytes, so the text stays terminated.
    char bytes[16] = {};
    return leaf && ::read(leaf.get(), bytes, sizeof bytes - 1) >= 0 ? bytes : "(no leaf)";
}

// Turns the result into text, the form in which runInChild hands it back to the parent.
std::string unpackText(Unpacker unpacker, const std::string& archive, const std::string& destination) {
    const Result<> unpacked = UnpackFile(unpacker, archive, destination);
    return unpacked ? "installed" : unpacked.error().text;
}

TEST(ArchivesAtScale, ATreeTenThousandFoldersDeepInstallsAndIsReplaced) {
    // A level adds two bytes, "/d", so the leaf's path is about 20,000 bytes long, against the
    // 4,096 Linux accepts in one call.
    constexpr int depth = 10'000;
    const TempDir dir;
    fs::create_directory(dir / "src");
    {
        // The braces close these descriptors before the tree is packed and removed.
        const UniqueFd src(::open((dir / "src").c_str(), O_RDONLY | O_DIRECTORY));
        const UniqueFd deepest = walkChain(src.get(), depth, true);
        ASSERT_TRUE(deepest);
        const UniqueFd leaf(::openat(deepest.get(), "leaf", O_WRONLY | O_CREAT, 0644));
        ASSERT_EQ(::write(leaf.get(), "deep", 4), 4);
    }
    const std::string archive = dir / "deep.tar.zst";
    // The pax format can hold names of this length, which the plain header fields cannot. The
    // status checked is that of zstd, the last command of the pipe.
    ASSERT_EQ(runProcess({"sh", "-c", "tar --format=pax -cf - d | zstd -q -o " + archive}, {.cwd = dir / "src"}).status,
              0);
    ASSERT_TRUE(zorvik::removeTree(dir / "src").has_value());

    const std::string dest = dir / "dest";
    // The first pass finds no destination; the second finds the complete deep tree of the first
    // and has to replace it.
    for (const char* pass : {"into nothing", "over the installed tree"}) {
        SCOPED_TRACE(pass);
        // A child of its own keeps the memory this test used for its preparations out of the
        // measured peak.
        const ChildResult run = runInChild([&] { return unpackText(UnpackTarZst, archive, dest); });
        EXPECT_EQ(run.text, "installed");
        if (peakMemoryIsMeaningful) {
            EXPECT_LT(run.peakKilobytes, 64 * 1024);
        }
        std::printf("%d folders deep, %s: %s, peak %ld KB\n", depth, pass, run.text.c_str(), run.peakKilobytes);
        EXPECT_EQ(leafOf(dest, depth), "deep");
    }
    const Result<> removed = zorvik::removeTree(dest);
    EXPECT_TRUE(removed.has_value()) << removed.error().text;
    EXPECT_FALSE(fs::exists(dest));
}

// A tar header whose size field holds the number in base-256.
std::string hugeSizeHeader(char type, const std::string& name, uint64_t size) {
    // Starts as zeros, so the bytes between the marker and the number need no further care.
    std::string field(tar::header.size.length, '\0');
    // The high bit of the first byte marks the field as binary instead of octal digits.
    field[0] = static_cast<char>(0x80);
    // Stores the lowest byte last. For 2^40 the byte at i = 5 is 1 and the others are 0, so the
    // sixth byte from the end is set.
    for (size_t i = 0; i < sizeof size; ++i) field[field.size() - 1 - i] = static_cast<char>(size >> (8 * i));
    return TarBuilder::withSizeField(TarBuilder().add({type, name}).bytes, field);
}

TEST(ArchivesAtScale, HostileShapesInstallOrFailClearlyInBoundedMemory) {
    const TempDir dir;
    const auto sh = [&](const std::string& script) {
        ASSERT_EQ(runProcess({"sh", "-c", script}, {.cwd = dir.path(), .timeoutSeconds = 300}).status, 0) << script;
    };
    // 250 characters stay below the usual limit of 255 for one name. Sixteen levels with their
    // slashes make 4,016 bytes, just under the 4,096 of a whole path, so the leaf can still be
    // opened by path.
    const std::string longName(250, 'n');
    // xargs spreads the 100,000 names over as many touch commands as the system's argument limit
    // asks for. The folder is removed after packing, as the check for stray entries below would
    // otherwise report it.
    sh("mkdir many && cd many && seq 100000 | xargs touch && cd .. && tar -cf - many | zstd -q -o many.tar.zst"
       " && rm -r many");
    // printf pads 0 to 4,000 digits, which makes a link target of 4,000 bytes that points nowhere.
    sh("mkdir -p long && cd long && p=. && for i in $(seq 16); do p=$p/" + longName +
       "; mkdir $p; done"
       " && echo leaf > $p/f && ln -s $(printf '%04000d' 0) target && cd .. && tar -cf long.tar long && rm -r long");
    sh("head -c 100M /dev/zero > zeros && tar -cf - zeros | gzip -1 > zeros.tar.gz && rm zeros");
    // The header promises 2^62 bytes and 4,096 follow, so the archive ends in the middle of the
    // file.
    writeFile(dir / "huge-size.tar", hugeSizeHeader('0', "f", (uint64_t{1} << 62)) + std::string(4096, 'x'));
    // The record claims a length far greater than the header that contains it.
    writeFile(dir / "huge-pax.tar", TarBuilder().pax('x', "99999999999999 path=x\n").file("f", "x").end().bytes);
    // Here the extended header itself claims 2^40 bytes. It has to be refused by its size, since
    // collecting it in memory would break the limit.
    writeFile(dir / "huge-pax-size.tar",
              hugeSizeHeader('x', "PaxHeaders/f", uint64_t{1} << 40) + std::string(4096, '1'));
    // A single-segment frame declaring 2^40 bytes of content, then a raw block of 16 bytes.
    writeFile(dir / "huge-frame.tar.zst", std::string("\x28\xb5\x2f\xfd\xe0", 5) +
                                              std::string("\x00\x00\x00\x00\x00\x01\x00\x00", 8) +
                                              std::string("\x81\x00\x00", 3) + std::string(16, 'z'));

    struct Case {
        const char* archive;
        Unpacker unpacker;
        std::string want;
        // Stays empty for archives that must fail; the loop then skips the look at the
        // destination.
        std::function<bool(const std::string& dest)> installed;
    } const cases[] = {
        {"many.tar.zst", UnpackTarZst, "installed",
         [](const std::string& dest) { return fs::exists(dest + "/many/100000") && fs::exists(dest + "/many/1"); }},
        {"long.tar", UnpackTar, "installed",
         [&](const std::string& dest) {
             std::string path = dest + "/long";
             for (int i = 0; i < 16; ++i) path += "/" + longName;
             return readFile(path + "/f") == "leaf\n" &&
                    fs::read_symlink(dest + "/long/target").string().size() == 4000;
         }},
        {"zeros.tar.gz", UnpackTarGz, "installed",
         [](const std::string& dest) { return fs::file_size(dest + "/zeros") == 100u << 20; }},
        {"huge-size.tar", UnpackTar, "unexpected EOF"},
        {"huge-pax.tar", UnpackTar, "invalid tar header"},
        {"huge-pax-size.tar", UnpackTar, "invalid tar header"},
        {"huge-frame.tar.zst", UnpackTarZst, "zstd: Frame requires too much memory for decoding"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        // The cases share one destination, which is removed at the end of each turn so that the
        // next starts from nothing.
        const std::string dest = dir / "dest";
        const ChildResult run = runInChild([&] { return unpackText(c.unpacker, dir / c.archive, dest); });
        EXPECT_EQ(run.text, c.want);
        if (peakMemoryIsMeaningful) {
            EXPECT_LT(run.peakKilobytes, 64 * 1024);
        }
        std::printf("%s: %s, peak %ld KB\n", c.archive, run.text.c_str(), run.peakKilobytes);
        if (c.installed) {
            EXPECT_TRUE(c.installed(dest));
        }
        // Nothing lands beside the destination.
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            // The prepared archives all have ".tar" in their names, so whatever else is found here
            // besides "dest" was put there by an unpack.
            const std::string name = entry.path().filename();
            EXPECT_TRUE(name == "dest" || name.find(".tar") != std::string::npos) << name;
        }
        ASSERT_TRUE(zorvik::removeTree(dest).has_value());
    }
}

}  // namespace
}  // namespace zorvik::test
