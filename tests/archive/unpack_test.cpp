/*
 * Checks what unpacking an archive leaves on disk and what it reports, for plain tar, gzip and
 * Zstandard. Hand-built archives go through unpackError, and listTree then turns the destination
 * into sorted lines, so that the message and the resulting tree are compared together. Archives
 * made by the real tools go through UnpackFile in the Archives fixture. The folder ._bootstrap
 * marks a destination as one that may be replaced, so it appears in the expected trees even after
 * a failure. A failed run is not rolled back: entries written before the error stay.
 */
#include "archive/unpack.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "archive/zstd_reader.hpp"
#include "base/byte_reader.hpp"
#include "base/file_reader.hpp"
#include "support/process.hpp"
#include "support/tar_builder.hpp"
#include "support/temp_dir.hpp"

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

// The tree under root, one line per entry: "d name", "f name: content", "l name -> target".
std::vector<std::string> listTree(const std::string& root) {
    std::vector<std::string> lines;
    // Looks at root itself without following a link: a dangling link still counts as something,
    // and a link to a folder is "(not a directory)". The tests rely on this to see whether a link
    // at the destination was replaced by a real folder.
    if (!fs::exists(fs::symlink_status(root))) return {"(nothing)"};
    if (!fs::is_directory(fs::symlink_status(root))) return {"(not a directory)"};
    // By default this iterator does not descend into linked folders, so a link to / or to the test
    // directory stays a single line.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        const std::string name = e.path().lexically_relative(root).string();
        const fs::file_status status = e.symlink_status();
        // Tested first, so a link is listed with its target text and is not read through.
        if (fs::is_symlink(status)) lines.push_back("l " + name + " -> " + fs::read_symlink(e.path()).string());
        else if (fs::is_directory(status)) lines.push_back("d " + name);
        else lines.push_back("f " + name + ": " + readFile(e.path()));
    }
    // The iterator's order is unspecified. Sorting whole lines puts folders before files before
    // links, the order in which the expected lists have to be written.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// What the folder of the destination "dest" holds besides it: unpacking never adds anything.
std::vector<std::string> besideDestination(const std::string& folder) {
    // One level is enough to notice a leftover temporary folder or a file that climbed out as
    // ../x.
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        if (e.path().filename() != "dest") names.push_back(e.path().filename());
    return names;
}

// Gives an empty string on success, so a table can hold the expected outcome in one field.
std::string unpackError(const std::string& archive, const std::string& destination) {
    BytesReader input(archive);
    const Result<> result = UnpackTar(input, destination);
    return result ? "" : result.error().text;
}

// Folders d/d/.../d, depth deep (named in PAX records, being long), with a file in the deepest
// and one in its parent.
std::string deepArchive(int depth) {
    TarBuilder archive;
    // The path record overrides the name "long" in the header that follows, which is how names
    // beyond the 100-byte field get in.
    const auto add = [&archive](char type, const std::string& name, const std::string& content) {
        archive.pax(tar::paxExtended, TarBuilder::record("path", name)).add({type, "long", content});
    };
    std::string folder;
    // The name grows within the call: "d/", "d/d/" and so on. Parents come before their children
    // because unpacking does not make missing folders.
    for (int i = 0; i < depth; ++i) add(tar::directory, folder += "d/", "");
    add(tar::regularFile, folder + "f", "deep");
    // Cutting the last "d/" gives the parent, so the unpacker has to come back up from the deepest
    // folder.
    add(tar::regularFile, folder.substr(0, folder.size() - 2) + "g", "up");
    return archive.end().bytes;
}

// What deepArchive leaves, as listTree lists it.
std::vector<std::string> deepTree(int depth) {
    // Needs a depth of at least 2, so that the deepest folder has a parent within the tree to cut
    // back to.
    std::vector<std::string> tree = {"d ._bootstrap"};
    std::string folder = "d";
    for (int i = 0; i < depth; ++i, folder += "/d") tree.push_back("d " + folder);
    // The loop ends one "/d" too deep; for a depth of 2, "d/d/d" is cut back to "d/d".
    folder.resize(folder.size() - 2);
    tree.push_back("f " + folder + "/f: deep");
    tree.push_back("f " + folder.substr(0, folder.size() - 2) + "/g: up");
    std::sort(tree.begin(), tree.end());
    return tree;
}

TEST(UnpackTar, AppliesEachEntryOrRefusesIt) {
    TempDir dir;
    const std::string dest = dir / "dest";
    // Types are reported as decimal character codes: 49 is "1", 51 is "3" and 103 is "g". A
    // climbing name is cleaned before it is reported: a/../../x leaves the destination by one
    // level and becomes x in the test directory. The truncated archive keeps three blocks and 4
    // bytes: a's header and content, b's header and "0123", which is why b holds just these four
    // characters.
    struct Case {
        const char* why;
        std::string archive;
        std::string error;  // %D stands for the destination
        // Checked after failures too, since a refused entry must leave the earlier ones in place
        // and add nothing of its own.
        std::vector<std::string> after;
    } const cases[] = {
        {"no bytes at all leave the empty marked directory", "", "", {"d ._bootstrap"}},
        {"the leading ./ entry is the destination itself and is skipped",
         TarBuilder().dir("./").dir("./a/").file("./a/f", "x").end().bytes,
         "",
         {"d ._bootstrap", "d a", "f a/f: x"}},
        {"a name climbing out is refused with its absolute path",
         TarBuilder().file("a/../../x", "x").end().bytes,
         "unexpected entry: " + dir.path() + "/x path: %D",
         {"d ._bootstrap"}},
        {"an absolute name stays beneath the destination",
         TarBuilder().dir("/etc/").file("/etc/x", "x").end().bytes,
         "",
         {"d ._bootstrap", "d etc", "f etc/x: x"}},
        {"links keep their target, absolute or climbing",
         TarBuilder()
             .link(tar::symbolicLink, "abs", "/etc/passwd")
             .link(tar::symbolicLink, "up", "../../x")
             .end()
             .bytes,
         "",
         {"d ._bootstrap", "l abs -> /etc/passwd", "l up -> ../../x"}},
        {"an entry beneath a link is refused, the link is not followed",
         TarBuilder().link(tar::symbolicLink, "a", dir.path()).file("a/x", "escaped").end().bytes,
         "unexpected entry: %D/a/x path: %D",
         {"d ._bootstrap", "l a -> " + dir.path()}},
        {"a file over a link is refused, the link is not followed",
         TarBuilder().link(tar::symbolicLink, "a", dir / "outside").file("a", "escaped").end().bytes,
         "unexpected entry: %D/a path: %D",
         {"d ._bootstrap", "l a -> " + dir / "outside"}},
        {"folders are not made implicitly",
         TarBuilder().file("sub/f", "x").end().bytes,
         "open %D/sub/f: no such file or directory",
         {"d ._bootstrap"}},
        {"a failure names the entry with its control characters escaped",
         TarBuilder().file("sub\x1b]0;title\a/f", "x").end().bytes,
         "open %D/sub\\x1b]0;title\\a/f: no such file or directory",
         {"d ._bootstrap"}},
        {"a link needs its folder too",
         TarBuilder().link(tar::symbolicLink, "sub/l", "t").end().bytes,
         "symlink %D/sub/l: no such file or directory",
         {"d ._bootstrap"}},
        {"a link over an existing entry fails",
         TarBuilder().file("f", "x").link(tar::symbolicLink, "f", "t").end().bytes,
         "symlink %D/f: file exists",
         {"d ._bootstrap", "f f: x"}},
        {"a directory listed twice",
         TarBuilder().dir("d/").dir("d/").end().bytes,
         "mkdir %D/d: file exists",
         {"d ._bootstrap", "d d"}},
        {"the marker cannot come from the archive",
         TarBuilder().dir("._bootstrap/").end().bytes,
         "mkdir %D/._bootstrap: file exists",
         {"d ._bootstrap"}},
        {"a name listed twice holds only its second, shorter content",
         TarBuilder().file("f", "first and long").file("f", "second").end().bytes,
         "",
         {"d ._bootstrap", "f f: second"}},
        {"a hard link is refused",
         TarBuilder().file("f", "x").link(tar::hardLink, "hard", "f").end().bytes,
         "unexpected type: 49 in hard",
         {"d ._bootstrap", "f f: x"}},
        {"a leading PAX global header is refused by its type",
         TarBuilder().pax(tar::paxGlobal, TarBuilder::record("comment", "c")).file("f", "x").end().bytes,
         "unexpected type: 103 in PaxHeaders/x",
         {"d ._bootstrap"}},
        {"a device is refused",
         TarBuilder().add({tar::characterDevice, "dev"}).end().bytes,
         "unexpected type: 51 in dev",
         {"d ._bootstrap"}},
        {"a refused type names the entry escaped",
         TarBuilder().add({tar::characterDevice, "dev\x1b[2K"}).end().bytes,
         "unexpected type: 51 in dev\\x1b[2K",
         {"d ._bootstrap"}},
        {"any type is skipped when it names the destination",
         TarBuilder().add({tar::characterDevice, "."}).end().bytes,
         "",
         {"d ._bootstrap"}},
        {"old NUL types unpack as folder and file",
         TarBuilder().add({tar::oldFile, "d/"}).add({tar::oldFile, "d/f", "x"}).end().bytes,
         "",
         {"d ._bootstrap", "d d", "f d/f: x"}},
        {"a truncated entry leaves what was written",
         TarBuilder().file("a", "x").file("b", "0123456789").bytes.substr(0, 3 * tar::blockSize + 4),
         "unexpected EOF",
         {"d ._bootstrap", "f a: x", "f b: 0123"}},
        {"entries go to their own folders when the archive moves between siblings and back up",
         TarBuilder()
             .dir("a/")
             .dir("a/b/")
             .file("a/b/f", "1")
             .dir("a/c/")
             .file("a/c/g", "2")
             .file("a/h", "3")
             .file("top", "4")
             .file("a/b/i", "5")
             .end()
             .bytes,
         "",
         {"d ._bootstrap", "d a", "d a/b", "d a/c", "f a/b/f: 1", "f a/b/i: 5", "f a/c/g: 2", "f a/h: 3", "f top: 4"}},
        {"a link beside an open folder is not followed by the next entry",
         TarBuilder()
             .dir("a/")
             .dir("a/b/")
             .file("a/b/f", "x")
             .link(tar::symbolicLink, "a/c", dir.path())
             .file("a/c/x", "escaped")
             .end()
             .bytes,
         "unexpected entry: %D/a/c/x path: %D",
         {"d ._bootstrap", "d a", "d a/b", "f a/b/f: x", "l a/c -> " + dir.path()}},
        {"folders deeper than those kept open", deepArchive(70), "", deepTree(70)},
        {"bytes after the end marker are ignored",
         TarBuilder().file("f", "x").end().raw("junk").bytes,
         "",
         {"d ._bootstrap", "f f: x"}},
        {"a NUL in a PAX path cannot cut it to .. at the system call",
         TarBuilder()
             .pax(tar::paxExtended, TarBuilder::record("path", std::string("..\0/x", 5)))
             .file("placeholder", "x")
             .end()
             .bytes,
         "invalid tar header",
         {"d ._bootstrap"}},
        {"nor a PAX link target",
         TarBuilder()
             .dir("a/")
             .pax(tar::paxExtended, TarBuilder::record("linkpath", std::string("..\0/x", 5)))
             .link(tar::symbolicLink, "a/l", "t")
             .end()
             .bytes,
         "invalid tar header",
         {"d ._bootstrap", "d a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string want = c.error;
        // Replaces all occurrences, searching from the start again after each; this ends because
        // the destination path does not itself contain %D.
        for (size_t at; (at = want.find("%D")) != std::string::npos;) want.replace(at, 2, dest);
        EXPECT_EQ(unpackError(c.archive, dest), want);
        EXPECT_EQ(listTree(dest), c.after);
        // Catches writes that end up next to the destination, which listing the destination alone
        // would miss.
        EXPECT_EQ(besideDestination(dir.path()), std::vector<std::string>{});
        // The next case has to start without a destination, so that its tree comes from its own
        // archive and the replacing of marked folders stays out of this test.
        removeTree(dest);
    }
}

TEST(UnpackTar, GivesFilesTheLowNineBitsOfTheirMode) {
    TempDir dir;
    // umask returns the previous mask, so this both sets 022 and demands that it was already in
    // force. The expected modes depend on it.
    ASSERT_EQ(umask(022), 022);
    // 04755 loses its set-user-ID bit and stays 0755 under the mask, while 0666 without the bits
    // of 022 becomes 0644.
    const std::string archive = TarBuilder().file("suid", "x", 04755).file("open", "x", 0666).end().bytes;
    ASSERT_EQ(unpackError(archive, dir / "dest"), "");
    struct stat status {};
    ASSERT_EQ(stat((dir / "dest/suid").c_str(), &status), 0);
    // Masks with 07777 and not 0777, so a set-id bit that survived would fail the comparison.
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    ASSERT_EQ(stat((dir / "dest/open").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST(UnpackTar, ReplacesOnlyMarkedDirectories) {
    TempDir dir;
    const std::string archive = TarBuilder().file("new", "n").end().bytes;
    struct Case {
        const char* why;
        std::vector<std::string> setup;  // shell commands run in the test directory
        // Relative to the test directory, and messages are expected to repeat it in just this
        // form.
        std::string destination;
        std::string error;
        // The tree at the destination itself; a link that was left alone shows as "(not a
        // directory)".
        std::vector<std::string> after;
    } const cases[] = {
        {"nothing there: made with its folders", {}, "a/b/dest", "", {"d ._bootstrap", "f new: n"}},
        {"a marked directory is replaced whole",
         {"mkdir -p dest/._bootstrap/kept dest/old", "echo x > dest/old/f", "ln -s /etc dest/link"},
         "dest",
         "",
         {"d ._bootstrap", "f new: n"}},
        {"a directory without the marker is left alone",
         {"mkdir -p dest/old"},
         "dest",
         "unexpected path missing marker: dest",
         {"d old"}},
        {"a file is left alone", {"echo x > dest"}, "dest", "unexpected path is a file: dest", {"(not a directory)"}},
        {"a link to a file is left alone",
         {"echo x > file", "ln -s file dest"},
         "dest",
         "unexpected path is a file: dest",
         {"(not a directory)"}},
        {"a link to a marked directory: the link goes, not its target",
         {"mkdir -p target/._bootstrap", "printf x > target/f", "ln -s target dest"},
         "dest",
         "",
         {"d ._bootstrap", "f new: n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Moves the whole process, because the setup commands, the relative destination and the
        // clean-up at the end of the loop depend on the current directory. Being an ASSERT, it
        // ends the test before that rm could run anywhere else.
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        for (const std::string& command : c.setup) ASSERT_EQ(runProcess({"sh", "-c", command}).status, 0) << command;
        EXPECT_EQ(unpackError(archive, c.destination), c.error);
        EXPECT_EQ(listTree(dir / c.destination), c.after);
        // Only the last case makes a target. Its marker would permit replacing it, so finding the
        // old file there shows that the link was removed and not followed.
        if (fs::exists(dir / "target")) {
            EXPECT_EQ(listTree(dir / "target"), (std::vector<std::string>{"d ._bootstrap", "f f: x"}));
        }
        // Clears the names this case made, since later cases use dest again and must not find an
        // earlier one.
        runProcess({"sh", "-c", "rm -rf ./*"});
    }
}

// Makes removal of the old tree fail halfway and checks that the marker is there afterwards.
// Without it the next attempt would be refused as a directory missing its marker.
TEST(UnpackTar, PutsTheMarkerBackWhenTheOldTreeCannotGo) {
    TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // An immutable folder keeps its entries even from root.
    ASSERT_EQ(runProcess({"sh", "-c", "mkdir -p dest/._bootstrap dest/locked && touch dest/locked/f"}).status, 0);
    // Setting the flag takes privileges and a file system that supports it, so the test is skipped
    // where that fails.
    if (runProcess({"chattr", "+i", "dest/locked"}).status != 0) GTEST_SKIP() << "no immutable files here";
    const std::string error = unpackError(TarBuilder().file("new", "n").end().bytes, "dest");
    // Undone before anything is checked, because the temporary directory could not be removed
    // while the folder is immutable.
    runProcess({"chattr", "-i", "dest/locked"});
    EXPECT_EQ(error, "unlinkat dest/locked/f: operation not permitted");
    // The old file is still there and "new" is not: unpacking does not start until the old tree is
    // gone.
    EXPECT_EQ(listTree(dir / "dest"), (std::vector<std::string>{"d ._bootstrap", "d locked", "f locked/f: "}));
}

// Archives of a real tree made by GNU tar and compressed by the real tools, made once.
class Archives : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The names are chosen for the sorted archive
    // below: empty, link and sub come before sub/numbers, and top after it.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        const std::string tree = *dir_ / "tree";
        sh("mkdir -p tree/sub tree/empty && seq 1 100000 > tree/sub/numbers && echo hi > tree/top && ln -s sub/numbers "
           "tree/link");
        // Byte for byte the same archives on every run: where the cut below falls among the
        // compressed blocks depends on every byte, timestamps included.
        sh("tar --sort=name --format=gnu --mtime=@0 --owner=0 --group=0 --numeric-owner -cf plain.tar -C tree . && "
           "gzip -n -c plain.tar > one.tar.gz");
        // tail counts from 1, so +30001 goes on exactly where the first 30000 bytes end. As 30000
        // is no multiple of 512, the seam between the two gzip members falls inside a tar block.
        sh("head -c 30000 plain.tar | gzip -c > two.tar.gz && tail -c +30001 plain.tar | gzip -c >> two.tar.gz");
        // --long=30 asks for a window of 2^30 bytes, 1 GiB, which is over the limit of 512 MiB.
        // The input comes through a pipe, so zstd does not know its size in advance and cannot
        // shrink the window to three bytes.
        sh("zstd -q -c plain.tar > plain.tar.zst && echo hi | zstd -q --long=30 -c > wide.zst");
        // The 32768 bytes must equal the buffer size in the test of a frame that ends with a full
        // read.
        sh("head -c 32768 plain.tar | zstd -q -c > exact.zst");
        // Cut in the middle of the file sub/numbers, which is most of the archive.
        sh("for f in one.tar.gz plain.tar.zst; do head -c $(($(stat -c %s $f) / 2)) $f > cut.${f#*.}; done");
    }
    static void TearDownTestSuite() { delete dir_; }

    // Runs a command in the shared directory. A failing ASSERT leaves this function alone, so the
    // set-up goes on with its next command after reporting the failure.
    static void sh(const std::string& command) {
        const ProcessResult result = runProcess({"sh", "-c", command}, {.cwd = dir_->path()});
        ASSERT_EQ(result.status, 0) << command << ": " << result.err;
    }
    static std::string path(const std::string& name) { return *dir_ / name; }

    // A static pointer, since GoogleTest makes a new fixture object for each test while the
    // archives have to outlast them; the two suite functions make and delete it.
    static TempDir* dir_;
};
TempDir* Archives::dir_ = nullptr;

TEST_F(Archives, UnpackEveryFormTheToolsMake) {
    struct Case {
        Unpacker unpacker;
        const char* file;
        const char* why;
    } const cases[] = {
        {UnpackTar, "plain.tar", "plain tar"},
        {UnpackTarGz, "one.tar.gz", "one gzip member"},
        {UnpackTarGz, "two.tar.gz", "two gzip members read as one stream, split inside an entry"},
        {UnpackTarZst, "plain.tar.zst", "Zstandard"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string dest = path("out");
        const Result<> result = UnpackFile(c.unpacker, path(c.file), dest);
        ASSERT_TRUE(result) << result.error().text;
        // diff gives 0 only if names, contents and link texts agree; --no-dereference makes it
        // compare links as links. The marker is left out because the source tree has none, and it
        // is checked by itself below.
        const ProcessResult diff =
            runProcess({"diff", "-r", "--no-dereference", "--exclude=._bootstrap", path("tree"), dest});
        EXPECT_EQ(diff.status, 0) << diff.out;
        EXPECT_TRUE(fs::is_directory(dest + "/._bootstrap"));
        // Keeps the result of one form from standing in for that of the next.
        removeTree(dest);
    }
}

// A frame read to its last byte by a read that fills the buffer exactly leaves nothing to decode:
// the next read is the stream's end, not a stream cut inside a frame.
TEST_F(Archives, AZstandardFrameEndingWithAFullReadEndsTheStream) {
    Result<FileReader> file = FileReader::open(path("exact.zst"));
    ASSERT_TRUE(file) << file.error().text;
    ZstdReader zstd(*file);
    // As large as the frame's whole content, so the first read can take the last byte without the
    // decoder being asked for more.
    std::string buffer(32768, '\0');
    const Result<size_t> first = zstd.read(buffer.data(), buffer.size());
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_EQ(*first, buffer.size());
    const Result<size_t> end = zstd.read(buffer.data(), buffer.size());
    ASSERT_TRUE(end) << end.error().text;
    // Zero bytes without an error is how the reader tells a regular end; a cut stream has to give
    // "unexpected EOF" instead.
    EXPECT_EQ(*end, 0u);
}

// Shows at which point each failure is noticed. A missing file and a wrong gzip header come up
// before the destination is emptied, so the old file survives; Zstandard errors come up at the
// first read of the archive, when just the marker is left. The cut files are the first halves of
// the compressed ones and end inside sub/numbers, so "top", which sorts after it, is absent from
// their trees.
TEST_F(Archives, DecoderFailuresAndWhatTheyLeave) {
    struct Case {
        Unpacker unpacker;
        // A name in the shared directory, which path() completes; missing.tar is not made by the
        // set-up.
        const char* file;
        std::string error;
        std::vector<std::string> after;  // of a marked destination that held "f old: x"
        const char* why;
    } const cases[] = {
        {UnpackTarGz,
         "plain.tar",
         "gzip: incorrect header check",
         {"d ._bootstrap", "f old: x"},
         "not gzip: refused before the destination is touched"},
        {UnpackTarGz,
         "cut.tar.gz",
         "unexpected EOF",
         {"d ._bootstrap", "d empty", "d sub", "f sub/numbers: ", "l link -> sub/numbers"},
         "cut gzip: the entries before the cut stay"},
        {UnpackTarZst,
         "plain.tar",
         "zstd: Unknown frame descriptor",
         {"d ._bootstrap"},
         "not Zstandard: found at the first entry, after the destination was emptied"},
        {UnpackTarZst,
         "cut.tar.zst",
         "unexpected EOF",
         {"d ._bootstrap", "d empty", "d sub", "f sub/numbers: ", "l link -> sub/numbers"},
         "cut Zstandard"},
        {UnpackTarZst,
         "wide.zst",
         "zstd: Frame requires too much memory for decoding",
         {"d ._bootstrap"},
         "a window over 512 MiB is refused"},
        {UnpackTar,
         "missing.tar",
         "open " + path("missing.tar") + ": no such file or directory",
         {"d ._bootstrap", "f old: x"},
         "no archive file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string dest = path("out");
        // Builds a marked destination holding an old file, so that "f old: x" in the result tells
        // whether the unpacker got as far as emptying it.
        fs::create_directories(dest + "/._bootstrap");
        writeFile(dest + "/old", "x");
        const Result<> result = UnpackFile(c.unpacker, path(c.file), dest);
        EXPECT_EQ(result ? "" : result.error().text, c.error);
        std::vector<std::string> after = listTree(dest);
        // How much of the cut file was written depends on where the compressed bytes end.
        for (std::string& line : after)
            if (line.starts_with("f sub/numbers: ")) line = "f sub/numbers: ";
        // Compares names and kinds for the cut file, its content having been blanked in the lines
        // above; other files are compared with their content.
        EXPECT_EQ(after, c.after);
        // The next case writes its own "old" file and must not find entries that a cut archive
        // left behind.
        removeTree(dest);
    }
}

}  // namespace
}  // namespace zorvik::test
