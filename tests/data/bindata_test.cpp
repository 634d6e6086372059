/*
 * Checks that the stored icon comes back byte for byte and that damaged gzip data fails with a
 * known text. The Asset tests go through the lookup by name and compare the result with the source
 * picture read from disk. The bindata_read tests hand over their own compressed bytes, taken from
 * the stored icon or made by the gzip tool, together with a name that shows up in the error text.
 */
#include "data/bindata.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace zorvik::data {
namespace {

// Each round moves the value up eight bits and adds the next byte, so 00 00 04 00 gives 0, 0, 4
// and then 1024. The cast matters where char is signed: a byte such as 0xff would otherwise widen
// to a negative number and set all higher bits. The caller makes sure that four bytes follow at.
std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = at; i < at + 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

TEST(Asset, IconIsTheRgbaPng) {
    const auto icon = Asset("icon.png");
    ASSERT_TRUE(icon.has_value()) << icon.error().text;
    EXPECT_EQ(*icon, test::readFile(test::sourcePath("bootstrap/data/icon.png")));
    // The signature (8 bytes) and the whole IHDR chunk (4 length, 4 type, 13 data, 4 checksum)
    // make 33, so the offsets read below are in range.
    ASSERT_GT(icon->size(), 33u);
    EXPECT_EQ(icon->substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(icon->substr(12, 4), "IHDR");
    EXPECT_EQ(bigEndian(*icon, 16), 1024u);                                  // width
    EXPECT_EQ(bigEndian(*icon, 20), 1024u);                                  // height
    // The length 5 is needed: built from the bare literal, the string would end before its first
    // zero byte.
    EXPECT_EQ(icon->substr(24, 5), std::string("\x08\x06\x00\x00\x00", 5));  // 8 bits, RGBA, not interlaced
}

// Nothing carries over from one call to the next: neither a change made to an earlier copy nor
// the state of an earlier decompression.
TEST(Asset, EveryCallGivesTheWholeIconAnew) {
    const std::string want = test::readFile(test::sourcePath("bootstrap/data/icon.png"));
    auto first = Asset("icon.png");
    ASSERT_TRUE(first.has_value()) << first.error().text;
    // Eight bytes replace eight, so the size stays and only the content comparison below could
    // notice a change that was kept.
    first->replace(0, 8, "changed!");
    for (int call = 2; call <= 3; ++call) {
        SCOPED_TRACE(call);
        const auto again = Asset("icon.png");
        ASSERT_TRUE(again.has_value()) << again.error().text;
        EXPECT_EQ(*again, want);
    }
}

TEST(Asset, UnknownNamesAreReportedAsGiven) {
    // Near misses of the real name: other case, a leading path, a trailing space, no extension.
    // The empty name leaves two spaces in the expected text, "Asset  not found".
    for (const char* name :
         {"a\\b.png", "Icon.png", "ICON.PNG", "/icon.png", "\\icon.png", "./icon.png", "icon.png ", "icon", ""}) {
        SCOPED_TRACE(name);
        const auto asset = Asset(name);
        ASSERT_FALSE(asset.has_value());
        EXPECT_EQ(asset.error().text, std::string("Asset ") + name + " not found");
    }
}

TEST(Asset, StoredIconIsOneReproducibleGzipMember) {
    // A gzip member has a header of at least 10 bytes and a trailer of 8, so more than 18 leaves
    // room for data.
    ASSERT_GT(_icon_png.size(), 18u);
    // Magic, deflate, no optional fields, modification time 0; then XFL and OS 255.
    EXPECT_EQ(_icon_png.substr(0, 8), std::string_view("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8));
    EXPECT_EQ(_icon_png[9], '\xff');
}

TEST(BindataRead, ReadsWhatGzipWrote) {
    const test::TempDir dir;
    test::writeFile(dir / "a", "first member\n");
    test::writeFile(dir / "b", std::string(100'000, 'z'));
    // Without -n, gzip also stores the file name, so this header has an optional field, which the
    // stored icon's lacks.
    const auto one = test::runProcess({"gzip", "-c", dir / "a"});
    const auto two = test::runProcess({"gzip", "-c", "-9", dir / "b"});
    ASSERT_EQ(one.status, 0);
    ASSERT_EQ(two.status, 0);
    EXPECT_EQ(bindata_read(one.out, "a").value(), "first member\n");
    // Concatenated members form one stream.
    EXPECT_EQ(bindata_read(one.out + two.out, "ab").value(), "first member\n" + std::string(100'000, 'z'));
}

TEST(BindataRead, DamageFailsNamingTheAsset) {
    const std::string stored(_icon_png);
    std::string lastByte = stored;
    lastByte.back() ^= 1;
    std::string crc = stored;
    // The trailer is the checksum in four bytes, then the length in four. Size - 5 is therefore
    // the checksum's last byte, while back() above belongs to the length.
    crc[crc.size() - 5] ^= 1;
    std::string body = stored;
    body[body.size() / 2] ^= 0x55;

    struct Case {
        const char* name;
        std::string data;
        const char* want;
    };
    const Case cases[] = {
        {"last byte (length)", lastByte, "Read \"icon.png\": incorrect length check"},
        {"checksum", crc, "Read \"icon.png\": incorrect data check"},
        {"cut short", stored.substr(0, stored.size() - 1), "Read \"icon.png\": unexpected end of stream"},
        {"header cut short", stored.substr(0, 5), "Read \"icon.png\": unexpected end of stream"},
        {"empty", "", "Read \"icon.png\": unexpected end of stream"},
        {"not gzip", "\x89PNG\r\n\x1a\n and more", "Read \"icon.png\": incorrect header check"},
        {"trailing garbage", stored + "garbage!", "Read \"icon.png\": incorrect header check"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = bindata_read(c.data, "icon.png");
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().text, c.want);
    }
    // Damage inside the compressed body fails too; zlib words the reason.
    const auto read = bindata_read(body, "icon.png");
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(read.error().text.starts_with("Read \"icon.png\": ")) << read.error().text;
}

TEST(BindataRead, NameIsQuotedWithEscapes) {
    const auto read = bindata_read("", "a\"b\\c\n\t\x01\x7f\xc2\x85\xc3\xa9\xff.png");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().text,
              "Read \"a\\\"b\\\\c\\n\\t\\x01\\x7f\\u0085\xc3\xa9\\xff.png\": unexpected end of stream");
}

}  // namespace
}  // namespace zorvik::data
