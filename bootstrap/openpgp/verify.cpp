#include "openpgp/verify.hpp"

#include <algorithm>
#include <memory>

#include "openpgp/armor.hpp"
#include "openpgp/failures.hpp"
#include "openpgp/packet.hpp"

namespace zorvik::openpgp {
namespace {

// Large reads keep the digest, not the system calls, the cost of checking a big file.
constexpr std::size_t streamChunk = 1 << 20;

bool carries(const Entity& holder, std::string_view identity) {
    return std::ranges::any_of(holder.identities, [&](const Identity& id) { return id.userId == identity; });
}

// The first signature packet that a usable key of the ring may have made, and those keys.
Result<std::vector<SignatureCandidate>> findFirstSignature(const KeyRing& ring, std::string_view armored) {
    const std::string body = TRY(decodeArmor(armored, signatureBlock));
    PacketReader packets(body);
    while (const auto packet = TRY(packets.next())) {
        if (packet->tag != signatureTag) return invalidData("non signature packet found");
        Signature signature = TRY(parseSignature(packet->body));
        std::vector<SigningKey> keys = signingKeys(ring, signature.issuer);
        if (!keys.empty()) return std::vector{SignatureCandidate{std::move(signature), std::move(keys)}};
    }
    return unknownIssuer();
}

// Every signature packet that a usable key of a holder carrying the identity may have made,
// each holder's first packet only: a holder counts once however often it signed, and no file
// makes the check try one key more than once.
Result<std::vector<SignatureCandidate>> findEverySignature(const KeyRing& ring, std::string_view identity,
                                                           std::string_view armored) {
    const std::string body = TRY(decodeArmor(armored, signatureBlock));
    PacketReader packets(body);
    std::vector<SignatureCandidate> found;
    std::vector<const Entity*> seen;
    while (const auto packet = TRY(packets.next())) {
        if (packet->tag != signatureTag) return invalidData("non signature packet found");
        Signature signature = TRY(parseSignature(packet->body));
        std::vector<SigningKey> keys = signingKeys(ring, signature.issuer);
        std::erase_if(keys, [&](const SigningKey& key) {
            return !carries(*key.entity, identity) || std::ranges::find(seen, key.entity) != seen.end();
        });
        if (keys.empty()) continue;
        for (const SigningKey& key : keys) seen.push_back(key.entity);
        found.push_back({std::move(signature), std::move(keys)});
    }
    return found;
}

// The content digest each candidate is checked over, started once per algorithm and type.
Result<std::vector<ContentDigest>> startDigests(std::vector<SignatureCandidate>& candidates) {
    std::vector<ContentDigest> digests;
    for (SignatureCandidate& candidate : candidates) {
        const Signature& signature = candidate.signature;
        const EVP_MD* md = digestForAlgorithm(signature.hashAlgorithm);
        if (!md) return unsupported("hash function " + std::to_string(signature.hashAlgorithm));
        if (signature.type != binaryDocument && signature.type != textDocument) {
            return unsupported("unsupported signature type: " + std::to_string(signature.type));
        }
        const auto shared = std::ranges::find_if(digests, [&](const ContentDigest& digest) {
            return digest.hashAlgorithm == signature.hashAlgorithm && digest.type == signature.type;
        });
        candidate.digest = shared - digests.begin();
        if (shared == digests.end())
            digests.push_back({signature.hashAlgorithm, signature.type, TRY(Digest::start(md))});
    }
    return digests;
}

// The holder whose key made the candidate over the content, or the last key's failure.
Result<const Entity*> signerOf(const SignatureCandidate& candidate, const ContentDigest& content) {
    Digest digest = TRY(content.digest.copy());
    digest.update(candidate.signature.trailer);
    const std::string value = digest.finish();
    Result<> verified = unknownIssuer();
    for (const SigningKey& key : candidate.keys) {
        verified = verifySignature(*key.key, candidate.signature, value);
        if (verified) return key.entity;
    }
    return std::unexpected(verified.error());
}

}  // namespace

DetachedVerifier::DetachedVerifier(KeyRing ring, std::string identity, int threshold,
                                   std::vector<SignatureCandidate> candidates, std::vector<ContentDigest> digests)
    : ring_(std::move(ring)),
      identity_(std::move(identity)),
      threshold_(threshold),
      candidates_(std::move(candidates)),
      digests_(std::move(digests)) {}

Result<DetachedVerifier> DetachedVerifier::start(std::string_view armoredRing, std::string_view identity,
                                                 std::string_view signature, int threshold) {
    KeyRing ring = TRY(readKeyRing(armoredRing));
    std::vector<SignatureCandidate> candidates =
        threshold > 1 ? TRY(findEverySignature(ring, identity, signature)) : TRY(findFirstSignature(ring, signature));
    std::vector<ContentDigest> digests = TRY(startDigests(candidates));
    // Moving the ring keeps its entities where they are, so the keys still point at them.
    return DetachedVerifier(std::move(ring), std::string(identity), threshold, std::move(candidates),
                            std::move(digests));
}

void DetachedVerifier::update(std::string_view bytes) {
    for (ContentDigest& content : digests_) {
        if (content.type == textDocument) {
            content.digest.updateCanonical(bytes);
        } else {
            content.digest.update(bytes);
        }
    }
}

Result<> DetachedVerifier::finish() { return threshold_ > 1 ? finishThreshold() : finishFirst(); }

Result<> DetachedVerifier::finishFirst() {
    const SignatureCandidate& candidate = candidates_.front();
    const Entity* signer = TRY(signerOf(candidate, digests_[candidate.digest]));
    if (!carries(*signer, identity_)) return unknownIssuer();
    return {};
}

Result<> DetachedVerifier::finishThreshold() {
    int valid = 0;
    for (const SignatureCandidate& candidate : candidates_) {
        if (signerOf(candidate, digests_[candidate.digest])) ++valid;
    }
    if (valid < threshold_) return tooFewValidSignatures(valid, threshold_);
    return {};
}

Result<> verifyDetachedSignature(std::string_view armoredRing, std::string_view identity, std::string_view signature,
                                 ByteReader& stream, int threshold) {
    DetachedVerifier verifier = TRY(DetachedVerifier::start(armoredRing, identity, signature, threshold));
    const auto buffer = std::make_unique_for_overwrite<char[]>(streamChunk);
    while (const std::size_t count = TRY(stream.read(buffer.get(), streamChunk)))
        verifier.update({buffer.get(), count});
    return verifier.finish();
}

}  // namespace zorvik::openpgp
