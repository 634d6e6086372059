#pragma once

#include <string>
#include <vector>

#include "base/unique_fd.hpp"

// Throwaway OpenPGP keys and detached signatures made by GnuPG and Sequoia sq, for tests.
//
// The standard key set is made once per test run by the ctest fixture test "openpgp_keys"
// (FIXTURES_SETUP openpgp_keys) into the build tree; a test that signs declares
// `FIXTURES openpgp_keys` in zorvik_test and picks its keys with testKey(name):
//
//   "product"  RSA-2048 cert+sign primary with the product's user ID
//              "Zorvik Games (Zorvik Client)" and an RSA-2048 encryption-only subkey
//   "other"    RSA-2048, user ID "Someone Else (Other Client)"
//   "expired"  RSA-2048 with the product's user ID, made in 2020, expired a day later;
//              sign with SignOptions::fakedTime = expiredKeyTime
//   "second"   RSA-2048 with the product's user ID
//   "third"    RSA-2048 with the product's user ID and an RSA-2048 signing subkey; with
//              "product" and "second" a ring of three key holders
//   "sq"       made by sq: RSA-3072 cert-only primary with the product's user ID, a signing
//              subkey and an encryption subkey (sq signs with the subkey, SHA-512, binary)
//
//   auto key = test::testKey("product");
//   TrustedKey trusted{key.publicRing, "Zorvik Games (Zorvik Client)"};
//   UpdateSignature signature(test::signFile(key, path));
//
// Signing with a key is serialised by a lock in its folder, so test programs may sign in parallel.
namespace zorvik::test {

inline constexpr char productUserId[] = "Zorvik Games (Zorvik Client)";
inline constexpr char otherUserId[] = "Someone Else (Other Client)";
inline constexpr char expiredKeyTime[] = "20200101T120000";

enum class KeyTool { Gpg, Sq };

struct OpenPgpKey {
    KeyTool tool = KeyTool::Gpg;
    std::string dir;         // the key's folder
    std::string publicRing;  // the armored public key block
    std::string secretFile;  // binary secret key export, unprotected
};

enum class EncryptionSubkey { Without, With };
enum class SigningSubkey { Without, With };

struct KeyOptions {
    std::string userId = productUserId;
    int bits = 2048;
    EncryptionSubkey subkey = EncryptionSubkey::Without;
    SigningSubkey signingSubkey = SigningSubkey::Without;
    std::string fakedTime;         // "YYYYMMDDTHHMMSS": make the key as if at that time
    std::string expire = "never";  // gpg's expiry: "never", "1d", ...
};

// Makes a GnuPG key in dir (created; its GnuPG home is dir/home). Throws on failure.
OpenPgpKey makeGpgKey(const std::string& dir, const KeyOptions& options);
// Makes an sq key (RSA-3072, signing and encryption subkeys) in dir. Throws on failure.
OpenPgpKey makeSqKey(const std::string& dir, const std::string& userId);

// The fingerprint of the primary key in a GnuPG key's folder, as gpg takes it to name the key.
// Throws on failure.
std::string fingerprint(const std::string& keyDir);
// Holds a GnuPG key folder's lock for its lifetime, so that parallel test programs signing with
// one key never share, or stop, one agent run. Throws on failure.
class KeyLock {
public:
    explicit KeyLock(const std::string& dir);

private:
    UniqueFd fd_;
};
// Stops the agent that gpg started for a GnuPG home, so that it does not outlive the test.
void stopGpgAgent(const std::string& home);

// Makes the standard key set in dir, replacing an earlier one. The fixture test runs it.
void makeStandardKeys(const std::string& dir);
// One key of the standard set. Throws when the fixture has not made it.
OpenPgpKey testKey(const std::string& name);
// One armored public key block holding the keys' public keys, in this order. Throws on failure.
std::string joinedPublicRing(const std::vector<OpenPgpKey>& keys);

enum class SignMode { Binary, Text };

struct SignOptions {
    SignMode mode = SignMode::Binary;  // Text makes a canonical text signature (type 0x01)
    std::string digest = "SHA256";     // gpg's name: SHA1, SHA256, SHA512, ...; sq ignores it
    std::string fakedTime;             // sign as if at that time (gpg only)
    std::string expire;                // signature expiry, as gpg's --default-sig-expire
};

// An armored detached signature of a file, or of bytes. Throws on failure.
std::string signFile(const OpenPgpKey& key, const std::string& path, const SignOptions& options = {});
std::string signBytes(const OpenPgpKey& key, const std::string& bytes, const SignOptions& options = {});

}  // namespace zorvik::test
