#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "openpgp/digest.hpp"
#include "openpgp/signature.hpp"

namespace zorvik::openpgp {

// A version 4 RSA public key or subkey.
struct PublicKey {
    std::string packet;  // the packet body, digested by key signatures
    std::uint64_t keyId = 0;
    std::string modulus;
    std::string exponent;
};

// Parses a public key packet body; other versions and algorithms are unsupported features.
Result<PublicKey> parsePublicKey(std::string body);

// Feeds the key into a digest the way key signatures cover it.
void digestKey(Digest& digest, const PublicKey& key);

// Checks a signature whose signed data and trailer gave digest: "hash tag doesn't match" when
// the signature's stored leading digest bytes differ, else "RSA verification failure".
Result<> verifySignature(const PublicKey& key, const Signature& signature, std::string_view digest);

}  // namespace zorvik::openpgp
