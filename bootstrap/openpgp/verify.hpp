#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/byte_reader.hpp"
#include "base/error.hpp"
#include "openpgp/digest.hpp"
#include "openpgp/key_ring.hpp"

namespace zorvik::openpgp {

// A signature packet to check and the keys of the ring that may have made it.
struct SignatureCandidate {
    Signature signature;
    std::vector<SigningKey> keys;
    std::size_t digest = 0;  // which of the verifier's content digests it is checked over
};

// The content's digest by one algorithm, as binary or canonical text: packets that share both
// share it, so the content is digested once per kind however many packets there are.
struct ContentDigest {
    int hashAlgorithm;
    int type;
    Digest digest;
};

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
    //
    // With a threshold above 1, threshold different key holders of the ring (a primary key
    // and its subkeys are one holder) must each have made one of the signature packets; every
    // packet is read, those of other keys skipped, and only a holder's first packet is
    // checked. There is no unknown issuer then: finish counts what verified.
    static Result<DetachedVerifier> start(std::string_view armoredRing, std::string_view identity,
                                          std::string_view signature, int threshold = 1);

    // The next piece of the content.
    void update(std::string_view bytes);

    // Fails with "hash tag doesn't match" or "RSA verification failure" when the signature does
    // not cover the content, or as unknown issuer when the signer lacks the identity. With a
    // threshold above 1: "too few valid signatures: N (THRESHOLD)" when fewer verify.
    Result<> finish();

private:
    DetachedVerifier(KeyRing ring, std::string identity, int threshold, std::vector<SignatureCandidate> candidates,
                     std::vector<ContentDigest> digests);
    Result<> finishFirst();
    Result<> finishThreshold();

    KeyRing ring_;  // the keys point into it
    std::string identity_;
    int threshold_;
    std::vector<SignatureCandidate> candidates_;
    std::vector<ContentDigest> digests_;
};

// DetachedVerifier over the bytes of stream; between its failures and the verification's comes
// the stream's own read failure.
Result<> verifyDetachedSignature(std::string_view armoredRing, std::string_view identity, std::string_view signature,
                                 ByteReader& stream, int threshold = 1);

}  // namespace zorvik::openpgp
