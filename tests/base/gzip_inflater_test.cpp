/*
 * Feeds output of the real gzip to GzipInflater in pieces of different sizes and checks the
 * content, the error text and the state reported once the input ends. inflateAll drives it: set a
 * piece, inflate until that piece is used up and no output is pending, go on with the next, then
 * ask whether the stream stopped inside a member or after a complete one.
 */
#include "base/gzip_inflater.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace zorvik {
namespace {

// The bytes gzip makes of the text.
std::string gzipped(const std::string& text) {
    const test::TempDir dir;
    test::writeFile(dir / "plain", text);
    // With -n the header carries neither file name nor time, so the same text gives the same
    // bytes.
    const auto zipped = test::runProcess({"gzip", "-c", "-n", dir / "plain"});
    EXPECT_EQ(zipped.status, 0) << zipped.err;
    return zipped.out;
}

// Both flags stay false for an empty stream, and also after a failure, because inflateAll then
// returns before reading them.
struct Inflated {
    std::string content;
    bool inMember = false;
    bool complete = false;
    std::string failure;
};

// Hands the stream over pieceSize bytes at a time and takes the output roomSize bytes at a time,
// draining pending output before the next piece, as every user of the inflater does.
Inflated inflateAll(const std::string& stream, size_t pieceSize, size_t roomSize) {
    auto inflater = GzipInflater::create();
    EXPECT_TRUE(inflater.has_value());
    GzipInflater& gzip = **inflater;
    Inflated result;
    std::string room(roomSize, '\0');
    for (size_t at = 0; at < stream.size(); at += pieceSize) {
        gzip.setInput(std::string_view(stream).substr(at, pieceSize));
        // Both conditions are needed: with little room the input can be used up while output still
        // waits, and stopping there would lose it.
        while (gzip.inputLeft() > 0 || gzip.outputPending()) {
            const auto produced = gzip.inflate(room.data(), room.size());
            if (!produced) {
                result.failure = produced.error().text;
                return result;
            }
            result.content.append(room.data(), *produced);
        }
    }
    result.inMember = gzip.inMember();
    result.complete = gzip.complete();
    return result;
}

TEST(GzipInflater, ReadsMembersBackToBackAndKnowsWhereTheInputStopped) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\n";
    const std::string one = gzipped(text);
    const std::string two = one + gzipped("second member\n");
    struct Case {
        const char* name;
        std::string stream;
        Inflated want;
    };
    // The gzip trailer has 8 bytes, so a stream short of 3 still yields the whole text but stays
    // inside its member. The header has at least 10, so 5 bytes yield nothing.
    const Case cases[] = {
        {"one member", one, {text, false, true, ""}},
        {"two members as gzip appends them", two, {text + "second member\n", false, true, ""}},
        {"cut inside the trailer", one.substr(0, one.size() - 3), {text, true, false, ""}},
        {"cut inside the header", one.substr(0, 5), {"", true, false, ""}},
        {"nothing at all", "", {"", false, false, ""}},
        {"not gzip", "plain text, not compressed", {"", false, false, "incorrect header check"}},
        {"garbage after a member", one + "garbage", {text, false, false, "incorrect header check"}},
    };
    for (const Case& c : cases) {
        // Whole, and a byte at a time into one byte of room, where output is pending most often.
        for (const size_t piece : {c.stream.size() + 1, size_t{1}}) {
            for (const size_t room : {size_t{65536}, size_t{1}}) {
                SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece) + ", room " +
                             std::to_string(room));
                const Inflated got = inflateAll(c.stream, piece, room);
                EXPECT_EQ(got.failure, c.want.failure);
                if (!got.failure.empty()) continue;
                EXPECT_EQ(got.content, c.want.content);
                EXPECT_EQ(got.inMember, c.want.inMember);
                EXPECT_EQ(got.complete, c.want.complete);
            }
        }
    }
}

TEST(GzipInflater, ReadsTheHeaderAloneAsItArrives) {
    const std::string stream = gzipped("content\n");
    auto inflater = GzipInflater::create();
    ASSERT_TRUE(inflater.has_value());
    GzipInflater& gzip = **inflater;
    gzip.setInput(std::string_view(stream).substr(0, 4));
    EXPECT_EQ(gzip.inflateHeader(), false) << "half a header";
    // Only the remaining bytes are handed over; the first four were already taken in by the call
    // before.
    gzip.setInput(std::string_view(stream).substr(4));
    EXPECT_EQ(gzip.inflateHeader(), true);
    EXPECT_TRUE(gzip.inMember());
    char room[64];
    // Reading the header ahead must not cost any content: all 8 bytes of "content\n" are still to
    // come.
    EXPECT_EQ(gzip.inflate(room, sizeof room), 8u);
    EXPECT_EQ(std::string(room, 8), "content\n");
}

}  // namespace
}  // namespace zorvik
