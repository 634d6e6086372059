// The key set's file: the one form it is published in, and nothing near it.
#include "update/key_set.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik {
namespace {

// Checks the text form of a key set from both sides: sets are encoded, decoded and encoded again,
// then near misses of that form are decoded and each must fail with its own exact message. Both
// tests share this ring, whose body is a single base64 byte, so a decode that is expected to
// succeed cannot depend on the block holding a usable key.
constexpr char ring[] = "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nmQ==\n-----END PGP PUBLIC KEY BLOCK-----\n";

TEST(KeySet, DecodesWhatItEncodes) {
    // The two sets differ in the optional part: the first has a serial floor, the second leaves it
    // at its default. The second also takes the threshold to 99, the highest one accepted.
    for (const KeySet& set : std::vector<KeySet>{
             {.number = 1, .trusted = {ring, "Maker (Product)", 2}, .serialFloor = 1767225600},
             {.number = 32, .trusted = {ring, "Maker (Product)", 99}},
         }) {
        const std::string bytes = encodeKeySet(set);
        // The identity is handed in because the file does not carry it.
        const Result<KeySet> decoded = decodeKeySet(bytes, "Maker (Product)");
        ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
        EXPECT_EQ(decoded->number, set.number);
        EXPECT_EQ(decoded->trusted.armoredRing, ring);
        EXPECT_EQ(decoded->trusted.identity, "Maker (Product)");
        EXPECT_EQ(decoded->trusted.threshold, set.trusted.threshold);
        EXPECT_EQ(decoded->serialFloor, set.serialFloor);
        // Encoding the decoded set again must give the same bytes, so nothing the file states is
        // lost on the way.
        EXPECT_EQ(encodeKeySet(*decoded), bytes);
    }
    // The literal text pins the format itself; a round trip alone would still pass if encoder and
    // decoder changed together. The empty identity leaves no trace in the output.
    EXPECT_EQ(encodeKeySet({.number = 2, .trusted = {ring, "", 2}, .serialFloor = 7}),
              std::string("zorvik key set 1\nnumber: 2\nthreshold: 2\nserial floor: 7\n\n") + ring);
}

TEST(KeySet, RefusesAnythingButThePublishedForm) {
    const std::string first = "zorvik key set 1\n";
    struct Case {
        const char* name;
        std::string bytes;
        std::string want;
    };
    // Fields are expected in a fixed order, so a threshold line placed first is reported as a
    // missing number.
    const std::string noNumber = "malformed key set: no number from 1";
    const std::string noThreshold = "malformed key set: no threshold from 1 to 99";
    const std::string noFloor = "malformed key set: serial floor is no serial up to 9007199254740992";
    // Each entry breaks one rule and leaves what comes before it valid, since the first failure
    // decides the message. A repeated threshold, for example, stands where only a serial floor or
    // the empty line may follow, so the empty line is what is reported missing.
    const std::vector<Case> cases = {
        {"empty", "", "malformed key set: first line is not zorvik key set 1"},
        {"another version", "zorvik key set 2\nnumber: 1\nthreshold: 1\n\n" + std::string(ring),
         "malformed key set: first line is not zorvik key set 1"},
        {"a bare ring", ring, "malformed key set: first line is not zorvik key set 1"},
        {"CR LF lines", "zorvik key set 1\r\nnumber: 1\r\nthreshold: 1\r\n\r\n" + std::string(ring),
         "malformed key set: first line is not zorvik key set 1"},
        {"number zero", first + "number: 0\nthreshold: 1\n\n" + ring, noNumber},
        {"number with a leading zero", first + "number: 01\nthreshold: 1\n\n" + ring, noNumber},
        {"number signed", first + "number: +1\nthreshold: 1\n\n" + ring, noNumber},
        {"number with a blank after it", first + "number: 1 \nthreshold: 1\n\n" + ring, noNumber},
        {"fields in another order", first + "threshold: 1\nnumber: 1\n\n" + ring, noNumber},
        {"threshold zero", first + "number: 1\nthreshold: 0\n\n" + ring, noThreshold},
        {"threshold 100", first + "number: 1\nthreshold: 100\n\n" + ring, noThreshold},
        {"no threshold", first + "number: 1\n\n" + ring, noThreshold},
        {"serial floor zero", first + "number: 1\nthreshold: 1\nserial floor: 0\n\n" + ring, noFloor},
        {"serial floor above 2^53", first + "number: 1\nthreshold: 1\nserial floor: 9007199254740993\n\n" + ring,
         noFloor},
        {"an unknown field", first + "number: 1\nthreshold: 1\nnote: x\n\n" + ring,
         "malformed key set: no empty line after the header"},
        {"a field twice", first + "number: 1\nthreshold: 1\nthreshold: 1\n\n" + ring,
         "malformed key set: no empty line after the header"},
        {"no ring", first + "number: 1\nthreshold: 1\n\n",
         "malformed key set: no armored public key block after the header"},
        {"a ring after a blank", first + "number: 1\nthreshold: 1\n\n " + std::string(ring),
         "malformed key set: no armored public key block after the header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<KeySet> decoded = decodeKeySet(c.bytes, "Maker (Product)");
        // A decode that succeeds gives an empty string, which equals no expected message, so
        // wrongly accepted input fails here too.
        EXPECT_EQ(decoded ? "" : decoded.error().text, c.want);
    }
}

}  // namespace
}  // namespace zorvik
