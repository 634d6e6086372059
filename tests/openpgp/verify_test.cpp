/*
 * Checks detached signature verification end to end, comparing the exact failure text with an
 * empty string for success. Keys and signatures are made once in lazily built fixtures, and each
 * test then reshapes them: armor is opened, packets are joined, altered or dropped, and the result
 * is armored again. Single-signature cases go through tables that runCases hands to check, while
 * the threshold test has its own table and calls the verifier directly. The fixtures are shared
 * and const, so a case that needs a damaged or revoked variant works on a copy.
 */
#include "openpgp/verify.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "openpgp/key_ring.hpp"
#include "openpgp/packet.hpp"
#include "openpgp/signature.hpp"
#include "packet_builder.hpp"
#include "support/openpgp_keys.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace zorvik::openpgp {
namespace {

// Passed as a string view, so the terminating zero is not part of the signed data.
constexpr char payload[] = "first line\nsecond line\n";
constexpr char crlfPayload[] = "first line\r\nsecond line\r\n";
// Shared by all cases that leave no usable signing key: an absent key, a revoked one, an
// encryption-only subkey and an identity that does not match.
constexpr char unknownIssuerText[] = "openpgp: signature made by unknown entity";
constexpr char hashTagText[] = "openpgp: invalid signature: hash tag doesn't match";
constexpr char armorInvalidText[] = "openpgp: invalid data: armor invalid";

// Returns the failure text, or an empty string when the signature verifies. The identity defaults
// to the one the product key carries, so only cases about identity need to name another.
std::string check(std::string_view ring, std::string_view signature, std::string_view data,
                  std::string_view identity = test::productUserId) {
    // Verification consumes the reader, so each call wraps the data anew and starts at its first
    // byte.
    BytesReader reader(data);
    const Result<> verified = verifyDetachedSignature(ring, identity, signature, reader);
    return verified ? "" : verified.error().text;
}

// The ring with one subkey, and the signatures that follow it, left out.
std::string ringWithoutSubkey(const std::string& ring, std::uint64_t keyId) {
    const std::string body = test::dearmor(ring, "PGP PUBLIC KEY BLOCK");
    PacketReader packets(body);
    std::string kept;
    bool dropping = false;
    while (const auto packet = packets.next().value()) {
        // Only a subkey packet changes the flag, so the signatures behind it share its fate until
        // the next subkey. Packets ahead of the first subkey, such as the primary key and user
        // IDs, are kept because the flag starts out false.
        if (packet->tag == publicSubkeyTag) dropping = parsePublicKey(packet->body).value().keyId == keyId;
        if (dropping) continue;
        const std::size_t size = packet->body.size();
        // The reader yields only tag and body, so the header is written again in the new packet
        // format: the tag under 0xC0, then 0xFF announcing a four-byte big-endian length. A body
        // of 300 bytes gets FF 00 00 01 2C. This form fits any body here, whatever length encoding
        // the packet had before.
        kept += std::string{char(0xC0 | packet->tag), '\xFF',          char(size >> 24),
                            char(size >> 16),         char(size >> 8), char(size)};
        kept += packet->body;
    }
    return test::armor(kept, "PGP PUBLIC KEY BLOCK");
}

// The key ID named by the first packet of the block, which must be a signature; later packets are
// ignored.
std::uint64_t issuerOf(const std::string& armored) {
    const std::string body = test::dearmor(armored);
    PacketReader packets(body);
    return parseSignature(packets.next().value()->body).value().issuer;
}

// The key's public ring with the revocation certificate that gpg made with it applied.
std::string revokedRing(const test::OpenPgpKey& key) {
    // The import happens in a home of its own, so the shared key stays unrevoked for the other
    // cases.
    const test::TempDir dir;
    const std::string revocations = key.dir + "/home/openpgp-revocs.d";
    // Takes whichever entry the directory yields first, so the key's home must hold exactly one
    // certificate.
    std::string certificate = test::readFile(std::filesystem::directory_iterator(revocations)->path());
    // gpg guards the certificate against import by mistake with a colon before its armor.
    certificate.erase(certificate.find(":-----BEGIN"), 1);
    test::writeFile(dir / "public.asc", key.publicRing);
    test::writeFile(dir / "revocation.asc", certificate);
    const std::vector<std::string> gpg = {"gpg", "--homedir", dir.path(), "--batch", "--quiet"};
    // Puts the common arguments ahead of the command. The list is taken by value, so the insertion
    // touches only this call's copy.
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), gpg.begin(), gpg.end());
        return more;
    };
    // The public key comes first because gpg can apply a revocation certificate only to a key it
    // already has.
    test::runProcess(with({"--import", dir / "public.asc", dir / "revocation.asc"}));
    const std::string ring = test::runProcess(with({"--armor", "--export"})).out;
    // An agent started for this home would outlive the gpg commands, so it is stopped while the
    // directory still exists.
    test::stopGpgAgent(dir.path());
    return ring;
}

// The armored block with one header line added after its begin line.
std::string withHeader(std::string armored, const std::string& line) {
    // The position after the first newline is the start of the second line, so the new line
    // becomes the first header, ahead of the blank line that ends the headers. The block must
    // start with its begin line: with text in front, the header would land outside the armor.
    return armored.insert(armored.find('\n') + 1, line + "\n");
}

// Keys and signatures shared by every case, made once for the program.
struct Fixture {
    // Members are initialized in declaration order, and the secrets and signatures below are made
    // from these keys, so the keys must stay above them.
    test::OpenPgpKey product = test::testKey("product");
    test::OpenPgpKey other = test::testKey("other");
    test::OpenPgpKey expired = test::testKey("expired");
    test::OpenPgpKey sq = test::testKey("sq");
    std::vector<test::RsaSecretKey> productSecrets = test::readSecretKeys(test::readFile(product.secretFile));
    std::string bySha256 = test::signBytes(product, payload);
    std::string byOther = test::signBytes(other, payload);

    // The index follows the export's order: 0 is the primary key and 1 the encryption-only subkey.
    // An index past the end throws instead of signing with a wrong key.
    std::string handBuilt(const test::SignatureShape& shape, std::size_t key = 0) const {
        return test::armor(test::signaturePacket(productSecrets.at(key), payload, shape));
    }
};

const Fixture& fixture() {
    // Built on the first call rather than at program start, so the slow key generation runs only
    // when a test needs it, and then once.
    static const Fixture made;
    return made;
}

// Rows are filled in by position, so one that sets the ring or identity must also spell out the
// data and the wanted text before it.
struct Case {
    const char* name;
    std::string signature;
    std::string data = payload;
    std::string want;                                // empty: the signature verifies
    std::optional<std::string> ring = std::nullopt;  // default: the product key's
    std::string identity = test::productUserId;
};

void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // All rows share one expectation line, so the trace is what tells which row failed. The
        // expectation does not stop the loop, and the remaining rows still run.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.ring.value_or(fixture().product.publicRing), c.signature, c.data, c.identity), c.want);
    }
}

TEST(VerifyDetachedSignature, GoodSignaturesVerify) {
    const Fixture& f = fixture();
    // A text signature hashes line endings as CRLF, so this one signature has to verify over both
    // the LF and the CRLF payload. A binary signature has no such tolerance, as the failure table
    // shows.
    const std::string text = test::signBytes(f.product, crlfPayload, {.mode = test::SignMode::Text});
    std::string crlfArmor = f.bySha256;
    // The insertion pushes the newline one place on, so the search must resume two places later or
    // it would find the same newline forever. In "a\nb" the newline is at 1, the text becomes
    // "a\r\nb", and the search goes on at 3.
    for (std::size_t at = 0; (at = crlfArmor.find('\n', at)) != std::string::npos; at += 2) crlfArmor.insert(at, "\r");
    // Both expired rows bring their own ring and want no failure text: a passed expiry date, of
    // the key or of the signature, does not make verification fail.
    runCases({
        {"sha256", f.bySha256},
        {"sha1", test::signBytes(f.product, payload, {.digest = "SHA1"})},
        {"sha512", test::signBytes(f.product, payload, {.digest = "SHA512"})},
        {"armor with CRLF line endings", crlfArmor},
        {"body lines of the longest length", test::armor(test::dearmor(f.bySha256), "PGP SIGNATURE", 96)},
        {"text before the armor", "<p>hello</p>\nComment: x\n" + f.bySha256},
        {"a header with an empty value", withHeader(f.bySha256, "Comment: ")},
        {"canonical text over CRLF checks LF text", text},
        {"canonical text over CRLF checks CRLF text", text, crlfPayload},
        {"canonical text made over LF text", test::signBytes(f.product, payload, {.mode = test::SignMode::Text}),
         crlfPayload},
        {"unknown key's packet first", test::armor(test::dearmor(f.byOther) + test::dearmor(f.bySha256))},
        {"expired key", test::signBytes(f.expired, payload, {.fakedTime = test::expiredKeyTime}), payload, "",
         f.expired.publicRing},
        {"expired signature", test::signBytes(f.expired, payload, {.fakedTime = test::expiredKeyTime, .expire = "1d"}),
         payload, "", f.expired.publicRing},
        {"version 3", f.handBuilt({.version = 3})},
        {"md5", f.handBuilt({.hashAlgorithm = md5Hash})},
        {"issuer named by its fingerprint alone", f.handBuilt({.issuer = test::SignatureShape::Issuer::Fingerprint})},
        {"sq signing subkey", test::signBytes(f.sq, payload), payload, "", f.sq.publicRing},
    });
}

TEST(VerifyDetachedSignature, FailuresComeWithTheirTexts) {
    const Fixture& f = fixture();
    std::string badChecksum = f.bySha256;
    // Changes the first character after the equals sign that opens the checksum line, so the
    // signature data stays intact and only the checksum disagrees.
    badChecksum[badChecksum.find("\n=") + 2] ^= 1;
    // One character above the 96 that the good cases accept, which pins the limit from both sides.
    const std::string longLine = test::armor(test::dearmor(f.bySha256), "PGP SIGNATURE", 97);
    std::string changed = payload;
    // Turns the "s" of "first" into "S" (0x73 to 0x53), leaving length and line endings alone so
    // that only the hash can differ.
    changed[3] ^= 0x20;
    // Kept in a variable because the same signature also tells which subkey to take out of the
    // ring.
    const std::string bySq = test::signBytes(f.sq, payload);
    runCases({
        {"empty", "", payload, "EOF"},
        {"html page", "<html><body>404 Not Found</body></html>\n", payload, "EOF"},
        {"begin line without its dashes", "-----BEGIN PGP SIGNATURE\n\nabc\n", payload, "EOF"},
        {"a header line without a colon", withHeader(f.bySha256, "Comment"), payload, "EOF"},
        {"a header colon without a space after it", withHeader(f.bySha256, "Comment:x"), payload, "EOF"},
        {"a header colon ending the line", withHeader(f.bySha256, "Comment:"), payload, "EOF"},
        {"message block", test::armor(test::dearmor(f.bySha256), "PGP MESSAGE"), payload,
         "openpgp: invalid argument: expected 'PGP SIGNATURE', got: PGP MESSAGE"},
        {"a block type that drives a terminal", test::armor(test::dearmor(f.bySha256), "\x1b[2KPGP\xc2\x9bMESSAGE"),
         payload, "openpgp: invalid argument: expected 'PGP SIGNATURE', got: \\x1b[2KPGP\\u009bMESSAGE"},
        {"damaged checksum", badChecksum, payload, armorInvalidText},
        {"body line too long", longLine, payload, armorInvalidText},
        {"no end line", f.bySha256.substr(0, f.bySha256.find("-----END")), payload, armorInvalidText},
        {"public key packet", test::armor(test::dearmor(f.product.publicRing, "PGP PUBLIC KEY BLOCK")), payload,
         "openpgp: invalid data: non signature packet found"},
        {"no issuer", f.handBuilt({.issuer = test::SignatureShape::Issuer::None}), payload,
         "openpgp: invalid data: signature doesn't have an issuer"},
        {"unknown signer", f.byOther, payload, unknownIssuerText},
        {"revoked key", f.bySha256, payload, unknownIssuerText, revokedRing(f.product)},
        {"encryption-only subkey", f.handBuilt({}, 1), payload, unknownIssuerText},
        {"sq subkey not in the ring", bySq, payload, unknownIssuerText,
         ringWithoutSubkey(f.sq.publicRing, issuerOf(bySq))},
        {"another identity", f.bySha256, payload, unknownIssuerText, std::nullopt, test::otherUserId},
        {"identity is the full user ID", f.bySha256, payload, unknownIssuerText, std::nullopt, "Zorvik Games"},
        {"changed payload", f.bySha256, changed, hashTagText},
        {"binary signature over CRLF text", test::signBytes(f.product, crlfPayload), payload, hashTagText},
        {"unsupported digest", f.handBuilt({.hashAlgorithm = 12}), payload,
         "openpgp: unsupported feature: hash function 12"},
        {"standalone signature type", f.handBuilt({.type = 0x02}), payload,
         "openpgp: unsupported feature: unsupported signature type: 2"},
    });
}

// About one RSA signature in 256 starts with a zero byte, which the stored value drops.
TEST(VerifyDetachedSignature, SignatureShorterThanTheModulusVerifies) {
    const Fixture& f = fixture();
    // With a chance of one in 256 per signature, 4000 tries all miss about once in six million
    // runs.
    constexpr int attempts = 4000;
    for (int i = 0; i < attempts; ++i) {
        // The data changes with each try, since signing the same bytes again could give the same
        // value.
        const std::string data = "payload " + std::to_string(i);
        const std::string packet = test::signaturePacket(f.productSecrets.at(0), data, {});
        PacketReader packets(packet);
        const Signature signature = parseSignature(packets.next().value()->body).value();
        // 256 bytes is the full length for this key's modulus. The first shorter value is verified
        // and ends the test.
        if (signature.value.size() == 256) continue;
        EXPECT_EQ(check(f.product.publicRing, test::armor(packet), data), "");
        return;
    }
    // Reached only if no short value turned up, so the test cannot pass without having checked
    // one.
    FAIL() << "no short signature in " << attempts << " attempts";
}

TEST(VerifyDetachedSignature, KeyRingFailureComesFirst) {
    EXPECT_EQ(check("", "", payload), "EOF");
    // The signature argument is good here, so the failure can only come from the ring, whose block
    // has the wrong type.
    EXPECT_EQ(check(fixture().bySha256, fixture().bySha256, payload),
              "openpgp: invalid argument: expected 'PGP PUBLIC KEY BLOCK', got: PGP SIGNATURE");
}

TEST(VerifyDetachedSignature, StreamFailureIsReturnedUnchanged) {
    // Fails on the very first read. Ring, identity and signature are all good, so verification
    // gets as far as reading the data, and the reader's own text must come back without a prefix.
    struct FailingReader final : ByteReader {
        Result<std::size_t> read(char*, std::size_t) override { return fail("read /x: input/output error"); }
    } reader;
    const auto verified =
        verifyDetachedSignature(fixture().product.publicRing, test::productUserId, fixture().bySha256, reader);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().text, "read /x: input/output error");
}

// Signatures by several key holders, and a ring of three that two or three of them must sign.
struct ThresholdFixture {
    test::OpenPgpKey second = test::testKey("second");
    test::OpenPgpKey third = test::testKey("third");
    std::string ring = test::joinedPublicRing({fixture().product, second, third});
    // Signatures are held as bare packets so that a case can join them with a plus sign and armor
    // the result as one block.
    std::string product = test::dearmor(fixture().bySha256);
    std::string bySecond = test::dearmor(test::signBytes(second, payload));
    std::string byThird = test::dearmor(test::signBytes(third, payload));
    // This signer is left out of the ring above, so its packets stand for an unknown key.
    std::string other = test::dearmor(fixture().byOther);
};

const ThresholdFixture& thresholdFixture() {
    static const ThresholdFixture made;
    return made;
}

// The failure text gives the number of holders counted and, in parentheses, the number wanted. The
// third key's primary and subkey signatures are both good, yet belong to one holder, so they count
// as "1 (2)". With a threshold of one, a bad packet is reported with its own text instead of a
// count.
TEST(VerifyDetachedSignature, AThresholdCountsDifferentKeyHoldersOfTheRing) {
    const Fixture& f = fixture();
    const ThresholdFixture& t = thresholdFixture();
    const std::vector<test::RsaSecretKey> thirdSecrets = test::readSecretKeys(test::readFile(t.third.secretFile));
    // Index 1 is a subkey that may sign, unlike the product key's subkey at the same index.
    const std::string thirdBySubkey = test::signaturePacket(thirdSecrets.at(1), payload, {});
    // Beside the product's binary signature this needs a second digest and other line-ending
    // handling, both fed from a single reader.
    const std::string thirdTextSha512 =
        test::dearmor(test::signBytes(t.third, payload, {.mode = test::SignMode::Text, .digest = "SHA512"}));
    // Names a known holder but does not match the payload: it adds nothing towards a threshold of
    // two, and ends the check with the hash text at a threshold of one.
    const std::string productOverOther = test::dearmor(test::signBytes(f.product, "other content"));
    const std::string publicKey = test::dearmor(f.product.publicRing, "PGP PUBLIC KEY BLOCK");
    // Hides the outer type of the same name within this test, as these rows need packets and a
    // threshold.
    struct Case {
        const char* name;
        std::string packets;
        int threshold;
        std::string want;  // empty: the signature verifies
        std::string ring = thresholdFixture().ring;
    };
    const std::vector<Case> cases = {
        {"two of three by all three", t.product + t.bySecond + t.byThird, 2, ""},
        {"two of three by two", t.bySecond + t.byThird, 2, ""},
        {"two of three by one", t.bySecond, 2, "openpgp: too few valid signatures: 1 (2)"},
        {"one key three times", t.product + t.product + t.product, 2, "openpgp: too few valid signatures: 1 (2)"},
        {"a key not in the ring beside one that is", t.other + t.product, 2,
         "openpgp: too few valid signatures: 1 (2)"},
        {"a primary key and its own signing subkey", t.byThird + thirdBySubkey, 2,
         "openpgp: too few valid signatures: 1 (2)"},
        {"a subkey's signature counts for its holder", thirdBySubkey + t.product, 2, ""},
        {"one packet over other content", productOverOther + t.bySecond, 2, "openpgp: too few valid signatures: 1 (2)"},
        // Only a holder's first packet is checked, so a file cannot make one key's check run twice.
        {"a holder's good packet after its bad one", productOverOther + t.product + t.bySecond, 2,
         "openpgp: too few valid signatures: 1 (2)"},
        {"digests and text mode of their own", t.product + thirdTextSha512, 2, ""},
        {"no packet by the ring", t.other, 2, "openpgp: too few valid signatures: 0 (2)"},
        {"three of three by two", t.product + t.bySecond, 3, "openpgp: too few valid signatures: 2 (3)"},
        {"three of three by all three", t.byThird + t.product + t.bySecond, 3, ""},
        {"every packet is read", t.product + t.bySecond + publicKey, 2,
         "openpgp: invalid data: non signature packet found"},
        {"a holder without the identity does not count", t.product + t.other, 2,
         "openpgp: too few valid signatures: 1 (2)", test::joinedPublicRing({f.product, f.other})},
        // A multi-signed file serves a program that trusts one key: the first packet whose issuer
        // it knows is used, later packets are not read.
        {"one of one: the known key's packet among others", t.bySecond + t.product + t.byThird, 1, "",
         f.product.publicRing},
        {"one of one: the first known packet decides", productOverOther + t.product, 1, hashTagText,
         f.product.publicRing},
        {"one of one over the ring of three: a known packet after an unknown one", t.other + t.byThird, 1, ""},
        {"one of one: one bad packet is not made up for", productOverOther + t.bySecond, 1, hashTagText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made inside the loop because the row before has already read its reader to the end.
        BytesReader reader(payload);
        const Result<> verified =
            verifyDetachedSignature(c.ring, test::productUserId, test::armor(c.packets), reader, c.threshold);
        EXPECT_EQ(verified ? "" : verified.error().text, c.want);
    }
}

TEST(KeyRing, ReadsPrimaryKeySubkeyAndIdentity) {
    const KeyRing ring = readKeyRing(fixture().product.publicRing).value();
    // Asserted rather than expected, because the lines below index into the ring and must not run
    // if it is empty.
    ASSERT_EQ(ring.size(), 1u);
    ASSERT_EQ(ring[0].identities.size(), 1u);
    EXPECT_EQ(ring[0].identities[0].userId, test::productUserId);
    ASSERT_EQ(ring[0].subkeys.size(), 1u);
    // The lookup returns only keys allowed to sign. The subkey's ID is in the ring, yet its lookup
    // comes back empty, which matches the unknown signer text wanted for the encryption-only
    // subkey.
    EXPECT_EQ(signingKeys(ring, ring[0].primary.keyId).size(), 1u);
    EXPECT_TRUE(signingKeys(ring, ring[0].subkeys[0].key.keyId).empty());  // encryption only
}

}  // namespace
}  // namespace zorvik::openpgp
