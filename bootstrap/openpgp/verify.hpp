#pragma once

#include <string_view>

#include "base/byte_reader.hpp"
#include "base/error.hpp"

namespace zorvik::openpgp {

// Checks an ASCII-armored detached signature over the bytes of stream. The signer must be a
// signing key of the armored public key ring armoredRing and carry identity as one of its user
// IDs. Failures, in this order: the key ring's; "EOF" when the signature holds no armored
// block; the armor's; "non signature packet found"; "signature doesn't have an issuer";
// unknown issuer when no signature packet names a usable key; an unsupported digest or
// signature type; the stream's own read failure; "hash tag doesn't match" or "RSA
// verification failure"; unknown issuer when the signer lacks the identity.
Result<> verifyDetachedSignature(std::string_view armoredRing, std::string_view identity, std::string_view signature,
                                 ByteReader& stream);

}  // namespace zorvik::openpgp
