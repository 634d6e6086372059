/*
 * Checks TarReader in two ways: against libarchive on archives written by GNU tar and bsdtar, and
 * against written-out expectations on streams put together byte by byte. For the first, listOurs
 * and listWithLibarchive reduce both readers' views to Listed values that can be compared
 * directly, over trees that Sources makes once and archiveOf packs. The hand-built streams cover
 * damage, truncation, extension headers, odd sizes and NUL bytes inside names. Both uses of the
 * reader appear: taking an entry's content in pieces before asking for the next entry, and asking
 * for the next entry without touching the content.
 */
#include "archive/tar_reader.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

#include "base/byte_reader.hpp"
#include "support/piece_reader.hpp"
#include "support/process.hpp"
#include "support/tar_builder.hpp"
#include "support/temp_dir.hpp"

namespace zorvik::test {
namespace {

// What both readers agree an entry is.
struct Listed {
    std::string kind;
    std::string name;
    std::string link;
    // Holds the permission, set-id and sticky bits without the file type, which kind already
    // tells.
    uint32_t mode = 0;
    std::string content;
    // Compares all fields, so a field added here takes part at once and has to be filled by both
    // listing functions.
    bool operator==(const Listed&) const = default;
};

// Lets GoogleTest print a mismatch readably. Content is shown by its size because one of the
// source files has 100003 bytes, and the stream is set back to decimal before that size is
// printed.
std::ostream& operator<<(std::ostream& out, const Listed& e) {
    return out << e.kind << " " << e.name << " -> " << e.link << " mode " << std::oct << e.mode << std::dec << " ("
               << e.content.size() << " bytes)";
}

std::string kindOf(char type) {
    switch (type) {
        case tar::regularFile:
            return "file";
        case tar::hardLink:
            return "hardlink";
        case tar::symbolicLink:
            return "symlink";
        case tar::directory:
            return "dir";
    }
    // A type without a word of its own keeps its letter: a global header comes out as "type g",
    // which a case below expects.
    return std::string("type ") + type;
}

// Drains the reader into a list. TRY hands a reader's error straight to the caller, so the entries
// gathered before it are dropped.
Result<std::vector<Listed>> listOurs(ByteReader& input) {
    TarReader reader(input);
    std::vector<Listed> entries;
    while (true) {
        const std::optional<TarEntry> entry = TRY(reader.next());
        // An empty optional is the regular end of the archive, as opposed to an error.
        if (!entry) return entries;
        Listed listed{kindOf(entry->type), entry->name, entry->linkName, entry->mode & 07777};
        // An empty piece marks the end of this entry's content; an entry without content gives one
        // at the first call.
        while (true) {
            const std::span<const char> piece = TRY(reader.readContent());
            if (piece.empty()) break;
            // The reader promises pieces no larger than its own buffer, however much the input
            // could hand over at once.
            EXPECT_LE(piece.size(), TarReader::bufferSize);
            listed.content.append(piece.data(), piece.size());
        }
        entries.push_back(std::move(listed));
    }
}

// The reference listing. Only the tar format is enabled and no decompression, so bytes must be a
// plain tar; they are read in place and must outlive the handle. The loop ends at the first status
// other than ARCHIVE_OK, so a warning or an error gives a shorter list, which the caller's
// comparison then shows.
std::vector<Listed> listWithLibarchive(const std::string& bytes) {
    std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
    archive_read_support_format_tar(a.get());
    EXPECT_EQ(archive_read_open_memory(a.get(), bytes.data(), bytes.size()), ARCHIVE_OK);
    std::vector<Listed> entries;
    // Belongs to the handle and is reused by the next header call, which is why its strings are
    // copied into listed.
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a.get(), &entry) == ARCHIVE_OK) {
        Listed listed;
        listed.name = archive_entry_pathname(entry);
        listed.mode = archive_entry_perm(entry);
        // Asked before the file type, since libarchive tells a hard link by its link name and has
        // no file type for it.
        if (const char* hard = archive_entry_hardlink(entry)) {
            listed.kind = "hardlink";
            listed.link = hard;
        } else if (archive_entry_filetype(entry) == AE_IFLNK) {
            listed.kind = "symlink";
            listed.link = archive_entry_symlink(entry);
        } else {
            listed.kind = archive_entry_filetype(entry) == AE_IFDIR ? "dir" : "file";
        }
        char buffer[8192];
        // Zero means the end of the data and a negative count an error; both end the loop.
        la_ssize_t count;
        while ((count = archive_read_data(a.get(), buffer, sizeof buffer)) > 0) listed.content.append(buffer, count);
        entries.push_back(std::move(listed));
    }
    return entries;
}

// Source trees made once: "short" fits every format, "prefix" needs USTAR's name prefix,
// "long" needs GNU or PAX extensions.
class Sources {
public:
    // The trees are built at the first call and then kept, so the cases of a test share them.
    static const Sources& get() {
        static const Sources sources;
        return sources;
    }
    std::string path(const std::string& name) const { return dir_ / name; }

private:
    Sources() {
        const std::string s = dir_ / "short";
        runProcess({"mkdir", "-p", s + "/d/e", dir_ / "long"});
        writeFile(s + "/empty", "");
        // This file and the next two probe the padding: 512 bytes need none, 513 need 511, and
        // 100003 bytes span many blocks and end inside one.
        writeFile(s + "/d/block", std::string(tar::blockSize, 'b'));
        writeFile(s + "/d/e/odd", std::string(tar::blockSize + 1, 'o'));
        writeFile(s + "/d/big", std::string(100000, 'g') + "end");
        writeFile(s + "/exec", "#!/bin/sh\n");
        chmod((s + "/exec").c_str(), 0755);
        symlink("d/block", (s + "/rel").c_str());
        // Points outside the tree on purpose: tar stores the link text and does not read the
        // target.
        symlink("/etc/hostname", (s + "/abs").c_str());
        // Gives one file two names. The packing tool stores the content under the name it meets
        // first and the other as a hard-link entry; whichever comes first, both readers see the
        // same archive.
        link((s + "/exec").c_str(), (s + "/hard").c_str());
        // "./" + 60 + "/" + 60 + "/f" makes 125 bytes: too long for the 100-byte name field, but
        // it can be split at a slash into prefix and name.
        const std::string folders = dir_ / "prefix/" + std::string(60, 'p') + "/" + std::string(60, 'q');
        runProcess({"mkdir", "-p", folders});
        writeFile(folders + "/f", "in a long path");
        // With the 120-byte file name below, the path has 2 + 90 + 1 + 90 + 1 + 120 = 304 bytes,
        // more than USTAR's prefix of 155 and name of 100 can hold together.
        const std::string deep = dir_ / "long/" + std::string(90, 'p') + "/" + std::string(90, 'q');
        runProcess({"mkdir", "-p", deep});
        writeFile(deep + "/" + std::string(120, 'n'), "deep");
        // 150 bytes exceed the 100-byte link name field, so the target needs an extension as well.
        symlink(std::string(150, 't').c_str(), (deep + "/longlink").c_str());
    }
    TempDir dir_;
};

// Packs "." from inside the tree, so member names do not depend on the temporary directory. The
// archive is returned as bytes, so it does not need its file any more. The status is checked with
// EXPECT because ASSERT cannot be used in a function that returns a value.
std::string archiveOf(const std::vector<std::string>& tool, const std::string& tree) {
    TempDir out;
    std::vector<std::string> argv = tool;
    argv.insert(argv.end(), {"-cf", out / "a.tar", "-C", Sources::get().path(tree), "."});
    const ProcessResult made = runProcess(argv);
    EXPECT_EQ(made.status, 0) << made.err;
    return readFile(out / "a.tar");
}

TEST(TarReader, DeliversWhatLibarchiveListsForArchivesOfRealTools) {
    struct Case {
        std::vector<std::string> tool;
        std::string tree;
        const char* why;
    } const cases[] = {
        {{"tar", "--format=gnu"}, "short", "GNU form, hard link"},
        {{"tar", "--format=gnu"}, "long", "GNU long names and long link names"},
        {{"tar", "--format=pax"}, "long", "PAX path and linkpath records"},
        {{"tar", "--format=ustar"}, "short", "plain USTAR"},
        {{"tar", "--format=ustar"}, "prefix", "USTAR prefix field holds the folders of a long name"},
        {{"tar", "--format=v7"}, "short", "old form without magic, NUL type bytes"},
        {{"bsdtar", "--format=pax"}, "long", "bsdtar PAX"},
        {{"bsdtar", "--format=ustar"}, "prefix", "bsdtar USTAR with a name prefix"},
        {{"bsdtar", "--format=gnutar"}, "long", "bsdtar GNU form"},
        {{"bsdtar", "--format=v7"}, "short", "bsdtar old form"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool[0] + " " + c.tool[1] + " " + c.tree + ": " + c.why);
        const std::string bytes = archiveOf(c.tool, c.tree);
        const std::vector<Listed> want = listWithLibarchive(bytes);
        // Keeps two empty or cut-off lists from passing as agreement; the smallest tree, "prefix",
        // has four entries.
        ASSERT_GE(want.size(), 3u);
        // Reads the same bytes without a limit and then in pieces of 7. As 512 = 73 * 7 + 1, such
        // pieces do not line up with the blocks, and a header has to be gathered from many of
        // them.
        for (const size_t pieceSize : {size_t(SIZE_MAX), size_t(7)}) {
            PieceReader input(bytes, pieceSize);
            const Result<std::vector<Listed>> got = listOurs(input);
            ASSERT_TRUE(got) << got.error().text;
            EXPECT_EQ(*got, want);
        }
    }
}

// A file, a symbolic link and a file with a folder prefix, with bytes after the NUL that ends
// the name, the link name and the prefix.
std::string bytesAfterFieldNuls() {
    // The explicit lengths are needed because a string made from the literal alone would stop at
    // the NUL: "name" + NUL + "junk" is 4 + 1 + 4 = 9 bytes, and the others are 11 and 8.
    return TarBuilder()
        .file(std::string("name\0junk", 9), "abc")
        .link(tar::symbolicLink, "link", std::string("target\0junk", 11))
        .add({.name = "f", .content = "x", .prefix = std::string("pre\0junk", 8)})
        .end()
        .bytes;
}

// Asks three witnesses: libarchive for the parsed fields, then GNU tar and bsdtar for the names
// they print.
TEST(TarReader, EndsHeaderFieldsAtTheirFirstNulAsRealToolsDo) {
    const std::string bytes = bytesAfterFieldNuls();
    BytesReader input(bytes);
    const Result<std::vector<Listed>> ours = listOurs(input);
    ASSERT_TRUE(ours) << ours.error().text;
    EXPECT_EQ(*ours, listWithLibarchive(bytes));
    TempDir dir;
    writeFile(dir / "a.tar", bytes);
    for (const char* tool : {"tar", "bsdtar"}) {
        SCOPED_TRACE(tool);
        const ProcessResult listed = runProcess({tool, "-tvf", dir / "a.tar"});
        ASSERT_EQ(listed.status, 0) << listed.err;
        std::vector<std::string> lines;
        std::istringstream out(listed.out);
        for (std::string line; std::getline(out, line);) lines.push_back(line);
        // Must hold before the loop, which uses one index for both lists.
        ASSERT_EQ(lines.size(), ours->size()) << listed.out;
        // A verbose line ends with the name, then " -> target" for a symbolic link.
        for (size_t i = 0; i < lines.size(); ++i) {
            const Listed& entry = (*ours)[i];
            const std::string ending = " " + entry.name + (entry.kind == "symlink" ? " -> " + entry.link : "");
            EXPECT_TRUE(lines[i].ends_with(ending)) << lines[i];
        }
    }
}

// A link entry whose PAX record for key holds "..", NUL, "/x".
std::string paxNul(const std::string& key) {
    // The length of 5 keeps the NUL and "/x" in the value. Taken as a C string it would be just
    // "..", the parent folder.
    return TarBuilder()
        .pax(tar::paxExtended, TarBuilder::record(key, std::string("..\0/x", 5)))
        .link(tar::symbolicLink, "l", "t")
        .bytes;
}

TEST(TarReader, AcceptsOrRefusesHandBuiltStreams) {
    // 1024 bytes: a header of 512, the 3 bytes of content and 509 of padding, without an end
    // marker. The cuts below at 300, 514 and 600 therefore fall in the header, the content and the
    // padding.
    const std::string one = TarBuilder().file("f", "abc").bytes;
    std::string badSum = one;
    // Changes the first byte of the name and leaves the stored checksum alone, so the sum is off
    // by one.
    badSum[0] = 'g';
    std::string oldTypes = TarBuilder().add({tar::oldFile, "d/"}).add({tar::oldFile, "d/f", "x"}).bytes;
    // An old folder whose size covers one block, which holds a header of its own.
    std::string oldFolderWithSize =
        TarBuilder().add({tar::oldFile, "./", TarBuilder().file("hidden", "").bytes}).file("a", "hi").bytes;
    // In a size field, a first byte of 0x80 announces a binary number, so the one ending in 3
    // means the size the file already had. Twelve 0xff bytes mean a negative one. 2^64-1 rounded
    // up to whole blocks is 2^64, which is 0 in 64 bits. The record "13 comment=c" plus its
    // newline has 13 bytes, the size listed for the global header, while "99 path=p" claims far
    // more than its 10 bytes.
    struct Case {
        const char* why;
        std::string bytes;
        std::vector<std::string> want;  // "kind name size" per entry
        // An empty string stands for a regular end. A case may expect entries and an error, since
        // what came before the damage is still delivered.
        std::string error;
    } const cases[] = {
        {"no bytes at all is an empty archive", "", {}, ""},
        {"the stream may end right after the entries", one, {"file f 3"}, ""},
        {"or after one zero block", one + std::string(tar::blockSize, '\0'), {"file f 3"}, ""},
        {"bytes after the end marker are ignored", TarBuilder(one).end().raw("junk").bytes, {"file f 3"}, ""},
        {"a zero block then a header is damage",
         one + std::string(tar::blockSize, '\0') + one,
         {"file f 3"},
         "invalid tar header"},
        {"a changed byte breaks the checksum", badSum, {}, "tar header checksum mismatch"},
        {"cut inside a header", one.substr(0, 300), {}, "unexpected EOF"},
        {"cut inside content", one.substr(0, 514), {"file f 3"}, "unexpected EOF"},
        {"cut inside padding", one.substr(0, 600), {"file f 3"}, "unexpected EOF"},
        {"NUL type: directory by its slash, else file", oldTypes, {"dir d/ 0", "file d/f 1"}, ""},
        {"NUL type folder: its size is no content, as GNU tar and bsdtar extract it",
         oldFolderWithSize,
         {"dir ./ 512", "file hidden 0", "file a 2"},
         ""},
        {"a global header arrives as an entry",
         TarBuilder().pax(tar::paxGlobal, TarBuilder::record("comment", "c")).file("f", "").bytes,
         {"type g PaxHeaders/x 13", "file f 0"},
         ""},
        {"PAX path, linkpath and size go to the next entry",
         TarBuilder()
             .pax(tar::paxExtended, TarBuilder::record("path", "long/name") + TarBuilder::record("linkpath", "/t"))
             .link(tar::symbolicLink, "short", "s")
             .bytes,
         {"symlink long/name 0 -> /t"},
         ""},
        {"GNU long name and long link name go to the next entry",
         TarBuilder()
             .add({tar::gnuLongName, "././@LongLink", std::string("gnu/name") + '\0'})
             .add({tar::gnuLongLink, "././@LongLink", std::string("/target") + '\0'})
             .link(tar::symbolicLink, "x", "y")
             .bytes,
         {"symlink gnu/name 0 -> /target"},
         ""},
        {"an extended header with nothing after it",
         TarBuilder().pax(tar::paxExtended, TarBuilder::record("path", "p")).end().bytes,
         {},
         "invalid tar header"},
        {"a malformed PAX record",
         TarBuilder().pax(tar::paxExtended, "99 path=p\n").file("f", "").bytes,
         {},
         "invalid tar header"},
        {"a base-256 size",
         TarBuilder::withSizeField(one, std::string("\x80\0\0\0\0\0\0\0\0\0\0\x03", 12)),
         {"file f 3"},
         ""},
        {"a negative base-256 size", TarBuilder::withSizeField(one, std::string(12, '\xff')), {}, "invalid tar header"},
        {"a base-256 size of 2^64-1 would wrap the skip over content and padding to nothing",
         TarBuilder::withSizeField(one, std::string("\x80\0\0\0", 4) + std::string(8, '\xff')),
         {},
         "invalid tar header"},
        {"a base-256 size of 2^63 is beyond the reader's sizes",
         TarBuilder::withSizeField(one, std::string("\x80\0\0\0\x80\0\0\0\0\0\0\0", 12)),
         {},
         "invalid tar header"},
        {"a NUL inside a PAX path", paxNul("path"), {}, "invalid tar header"},
        {"a NUL inside a PAX linkpath", paxNul("linkpath"), {}, "invalid tar header"},
        {"a NUL inside a GNU long name",
         TarBuilder().add({tar::gnuLongName, "././@LongLink", std::string("..\0/x\0", 6)}).file("f", "").bytes,
         {},
         "invalid tar header"},
        {"header fields end at their first NUL",
         bytesAfterFieldNuls(),
         {"file name 3", "symlink link 0 -> target", "file pre/f 1"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        BytesReader input(c.bytes);
        TarReader reader(input);
        std::vector<std::string> got;
        std::string error;
        // Content is left unread here, so next() itself has to pass over it and its padding. That
        // is why a cut inside the content shows up one call after the entry was delivered.
        while (true) {
            const Result<std::optional<TarEntry>> entry = reader.next();
            if (!entry) {
                error = entry.error().text;
                break;
            }
            if (!*entry) break;
            const TarEntry& e = **entry;
            got.push_back(kindOf(e.type) + " " + e.name + " " + std::to_string(e.size) +
                          (e.linkName.empty() ? "" : " -> " + e.linkName));
        }
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace zorvik::test

namespace zorvik::test {
namespace {

// A member begins at its first extension header, where a reader of that member alone must start.
TEST(TarReader, TellsWhereEachMemberBeginsWithItsExtensionHeaders) {
    // 600 bytes of content fill two blocks, so this member takes 512 + 1024 = 1536 bytes.
    const std::string first = TarBuilder().file("a", std::string(600, 'a')).bytes;
    // The 15 counts the whole record: its own two digits, the blank, "path=longer" and the
    // newline. Extended header, record, file header and content take one block apiece, 2048 bytes
    // together.
    const std::string second = TarBuilder().pax(tar::paxExtended, "15 path=longer\n").file("b", "b").bytes;
    const std::string third = TarBuilder().add({tar::gnuLongName, "././@LongLink", "c-long"}).dir("c").bytes;
    const std::string archive = TarBuilder().raw(first + second + third).end().bytes;
    // Pieces of 7 check that the offset counts archive bytes and not reads from the input.
    PieceReader input(archive, 7);
    TarReader reader(input);
    // The offsets come to 0, 1536 and 1536 + 2048 = 3584. The names are those from the extension
    // headers, which shows that the offset and the name belong to the same member.
    const std::vector<std::pair<std::string, std::size_t>> want = {
        {"a", 0}, {"longer", first.size()}, {"c-long", first.size() + second.size()}};
    for (const auto& [name, offset] : want) {
        SCOPED_TRACE(name);
        const Result<std::optional<TarEntry>> entry = reader.next();
        // Stops at an error as well as at an early end, since the lines below look inside the
        // entry.
        ASSERT_TRUE(entry.has_value() && entry->has_value());
        EXPECT_EQ((*entry)->name, name);
        EXPECT_EQ(reader.entryOffset(), offset);
    }
    const Result<std::optional<TarEntry>> end = reader.next();
    ASSERT_TRUE(end.has_value());
    EXPECT_FALSE(end->has_value());
    // Once the end is reached, the offset is where the end marker starts, right behind the last
    // member: 1536 + 2048 + 1536 = 5120.
    EXPECT_EQ(reader.entryOffset(), first.size() + second.size() + third.size());
}

}  // namespace
}  // namespace zorvik::test
