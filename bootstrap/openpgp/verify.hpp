#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/byte_reader.hpp"
#include "base/error.hpp"
#include "openpgp/digest.hpp"
#include "openpgp/key_ring.hpp"

namespace zorvik::openpgp {

// Checks an ASCII-armored detached signature over content that arrives in pieces: whatever can
// be checked without the content first, then the content digested as it comes, then the
// signature verified over it.
class DetachedVerifier {
public:
    // The signer must be a signing key of the armored public key ring armoredRing and carry
    // identity as one of its user IDs. Failures, in this order: the key ring's; "EOF" when the
    // signature holds no armored block; the armor's; "non signature packet found"; "signature
    // doesn't have an issuer"; unknown issuer when no signature packet names a usable key; an
    // unsupported digest or signature type.
    static Result<DetachedVerifier> start(std::string_view armoredRing, std::string_view identity,
                                          std::string_view signature);

    // The next piece of the content.
    void update(std::string_view bytes);

    // Fails with "hash tag doesn't match" or "RSA verification failure" when the signature does
    // not cover the content, or as unknown issuer when the signer lacks the identity.
    Result<> finish();

private:
    DetachedVerifier(KeyRing ring, std::string identity, Signature signature, std::vector<SigningKey> keys,
                     Digest digest);

    KeyRing ring_;  // the keys point into it
    std::string identity_;
    Signature signature_;
    std::vector<SigningKey> keys_;
    Digest digest_;
};

// DetachedVerifier over the bytes of stream; between its failures and the verification's comes
// the stream's own read failure.
Result<> verifyDetachedSignature(std::string_view armoredRing, std::string_view identity, std::string_view signature,
                                 ByteReader& stream);

}  // namespace zorvik::openpgp
