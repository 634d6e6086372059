/*
 * Checks that UpdateSignature treats a signature as exact bytes: in its suffix, in comparison, and
 * when loaded from disk. It then verifies files and in-memory payloads, mostly against the test
 * product key's ring, which productKey passes in place of the built-in one. The last two tests
 * turn to the built-in ring: its contents, and its refusal of a different key that carries the
 * product identity.
 */
#include "openpgp/update_signature.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "openpgp/key_ring.hpp"
#include "support/openpgp_keys.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace zorvik {
namespace {

constexpr char unknownIssuerText[] = "openpgp: signature made by unknown entity";

TrustedKey productKey() { return {test::testKey("product").publicRing, test::productUserId}; }

// With -r the tool prints the digest before the file name, and SHA3-256 in hex is 64 characters
// long.
std::string opensslSha3(const std::string& path) {
    const auto result = test::runProcess({"openssl", "dgst", "-sha3-256", "-r", path});
    return result.out.substr(0, 64);
}

TEST(UpdateSignature, SuffixIsTheSha3OfTheExactBytes) {
    const test::TempDir dir;
    const std::string bytes = test::signBytes(test::testKey("product"), "payload");
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"a signature", bytes},
        {"trailing line ending removed", bytes.substr(0, bytes.size() - 1)},
        {"CRLF line endings", "-----BEGIN PGP SIGNATURE-----\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(dir / "bytes", c.bytes);
        const std::string suffix = UpdateSignature(c.bytes).Suffix();
        EXPECT_EQ(suffix, "?" + opensslSha3(dir / "bytes"));
        // One question mark and 64 hex digits.
        EXPECT_EQ(suffix.size(), 65u);
    }
    // A literal value pins the default-constructed signature without going through the openssl
    // tool.
    EXPECT_EQ(UpdateSignature().Suffix(), "?a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
    EXPECT_NE(UpdateSignature(bytes).Suffix(), UpdateSignature(bytes.substr(0, bytes.size() - 1)).Suffix());
}

TEST(UpdateSignature, EqualityIsByteEquality) {
    EXPECT_EQ(UpdateSignature("abc\n"), UpdateSignature("abc\n"));
    EXPECT_NE(UpdateSignature("abc\n"), UpdateSignature("abc\r\n"));
    EXPECT_NE(UpdateSignature("abc"), UpdateSignature());
}

// Absence is not an error: a missing file or folder gives a signature with empty bytes. Errors are
// kept for a path that exists but is a folder, or that runs through a plain file.
TEST(UpdateSignatureFromFile, ReadsBytesOrReportsAbsenceOrFailure) {
    const test::TempDir dir;
    test::writeFile(dir / "stored.gpg", "sig\r\nbytes \n");
    test::writeFile(dir / "file", "");
    std::filesystem::create_directory(dir / "folder.gpg");
    struct Case {
        const char* name;
        std::string path;
        std::string wantBytes;
        std::string wantError;
    } cases[] = {
        {"stored bytes unchanged", dir / "stored.gpg", "sig\r\nbytes \n", ""},
        {"missing file", dir / "missing.gpg", "", ""},
        {"missing folder on the path", dir / "missing/x.gpg", "", ""},
        {"a folder at the path", dir / "folder.gpg", "", "read " + (dir / "folder.gpg") + ": is a directory"},
        {"a file on the path", dir / "file/x.gpg", "", "open " + (dir / "file/x.gpg") + ": not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = UpdateSignatureFromFile(c.path);
        if (c.wantError.empty()) {
            ASSERT_TRUE(read.has_value()) << read.error().text;
            EXPECT_EQ(read->bytes, c.wantBytes);
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().text, c.wantError);
        }
    }
}

TEST(UpdateSignature, VerifyFileStreamsTheFile) {
    const test::TempDir dir;
    // CR LF lines with one CR as the last byte of a read and its LF the first of the next.
    constexpr std::size_t readSize = 1 << 20;
    // After readSize - 1 characters, the CR appended below lands on index 1048575, the last of the
    // first 1 MiB, and its LF on 1048576. The loop replaces two characters by two, so it doesn't
    // move that boundary.
    std::string text(readSize - 1, 'x');
    for (std::size_t at = 100; at + 2 < text.size(); at += 100) text.replace(at, 2, "\r\n");
    text += "\r\nlast line\r\n";
    test::writeFile(dir / "crlf", text);
    std::string lf = text;
    // The two files now differ only in their line endings.
    std::erase(lf, '\r');
    test::writeFile(dir / "lf", lf);

    const auto key = test::testKey("product");
    // Text mode hashes lines with CR LF endings whatever the file holds, so one signature must fit
    // both files. This fails if the CR at the read boundary is handled apart from its LF.
    const UpdateSignature textSignature(test::signFile(key, dir / "lf", {.mode = test::SignMode::Text}));
    EXPECT_TRUE(textSignature.VerifyFile(dir / "crlf", productKey()).has_value());
    EXPECT_TRUE(textSignature.VerifyFile(dir / "lf", productKey()).has_value());

    // A binary signature covers the bytes as they are, so the LF copy must be refused.
    const UpdateSignature binary(test::signFile(key, dir / "crlf", {.digest = "SHA512"}));
    EXPECT_TRUE(binary.VerifyFile(dir / "crlf", productKey()).has_value());
    EXPECT_EQ(binary.VerifyFile(dir / "lf", productKey()).error().text,
              "openpgp: invalid signature: hash tag doesn't match");
    EXPECT_EQ(binary.VerifyFile(dir / "none", productKey()).error().text,
              "open " + (dir / "none") + ": no such file or directory");
    EXPECT_EQ(binary.VerifyFile(dir.path(), productKey()).error().text, "read " + dir.path() + ": is a directory");
    EXPECT_TRUE(binary.VerifyPayload(text, productKey()).has_value());
}

TEST(UpdateSignature, BuiltInKeyRingHoldsTheProductKey) {
    const auto ring = openpgp::readKeyRing(settings::publicKeyRing);
    ASSERT_TRUE(ring.has_value()) << ring.error().text;
    ASSERT_EQ(ring->size(), 1u);
    const openpgp::Entity& entity = ring->front();
    ASSERT_EQ(entity.identities.size(), 1u);
    EXPECT_EQ(entity.identities[0].userId, settings::signerIdentity);
    // The modulus is held as bytes: 512 of them make 4096 bits.
    EXPECT_EQ(entity.primary.modulus.size() * 8, 4096u);
    // Looking up the primary key's ID finds a key that may sign, while the subkey's ID below must
    // find none.
    EXPECT_EQ(openpgp::signingKeys(*ring, entity.primary.keyId).size(), 1u);
    ASSERT_EQ(entity.subkeys.size(), 1u);
    EXPECT_TRUE(openpgp::signingKeys(*ring, entity.subkeys[0].key.keyId).empty());
}

TEST(UpdateSignature, BuiltInKeyRefusesAFreshKeyWithTheProductIdentity) {
    // Verifying first against the matching ring shows that the signature itself is good, so the
    // second refusal can only come from the built-in ring.
    const UpdateSignature signature(test::signBytes(test::testKey("product"), "payload"));
    EXPECT_TRUE(signature.VerifyPayload("payload", productKey()).has_value());
    EXPECT_EQ(signature.VerifyPayload("payload").error().text, unknownIssuerText);
}

}  // namespace
}  // namespace zorvik
