#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/byte_reader.hpp"
#include "base/error.hpp"
#include "openpgp/verify.hpp"
#include "settings/settings.hpp"

namespace zorvik {

// What a signature must be checked against: an armored public key ring, the user ID the
// signer must carry, and how many different keys of the ring must have signed. The program
// uses only the built-in values; tests and tools bring their own.
struct TrustedKey {
    std::string armoredRing = settings::publicKeyRing;
    std::string identity = settings::signerIdentity;
    int threshold = settings::signatureThreshold;
};

// The bytes of one ASCII-armored detached signature exactly as fetched. They also name one
// version of a payload: two signatures are the same exactly when their bytes are equal.
struct UpdateSignature {
    std::string bytes;

    UpdateSignature() = default;
    explicit UpdateSignature(std::string signatureBytes) : bytes(std::move(signatureBytes)) {}
    bool operator==(const UpdateSignature&) const = default;

    // Succeeds when this signature, by the trusted key, covers the stream's bytes; fails with
    // the OpenPGP check's failure or the stream's read failure.
    Result<> Verify(ByteReader& stream, const TrustedKey& trusted = {}) const;
    // Verify over a file's content, read in large pieces; fails with the file-system failure
    // and the path when the file cannot be opened or read.
    Result<> VerifyFile(const std::string& path, const TrustedKey& trusted = {}) const;
    Result<> VerifyPayload(std::string_view payload, const TrustedKey& trusted = {}) const;
    // Verify over content that arrives in pieces, such as a download: fails as Verify does
    // before it reads the stream, and otherwise takes the content, then verifies.
    Result<openpgp::DetachedVerifier> StartVerify(const TrustedKey& trusted = {}) const;

    // The SHA3-256 digest of the signature's bytes.
    std::array<std::uint8_t, 32> SignatureHash() const;
    // "?" and SignatureHash in lowercase hexadecimal: the query that names the signed resource.
    std::string Suffix() const;
};

// Reads a stored signature file. A missing file, or a missing folder on its path, gives an
// empty signature; any other failure is the file-system failure with the path.
Result<UpdateSignature> UpdateSignatureFromFile(const std::string& path);

}  // namespace zorvik
