/*
 * Checks a detached signature in two stages, keys first and content second. Starting reads the
 * ring, picks one signature packet with its candidate keys and opens the digest, so a bad ring or
 * signature fails before content is needed. The pieces then go through update in stream order, and
 * finish closes the digest, tries the keys and compares the signer's user IDs. One verifier serves
 * one content, since finish ends its digest.
 */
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

// The keys point into the ring that was searched, so its entities must live as long as they do.
struct Candidates {
    Signature signature;
    std::vector<SigningKey> keys;
};

// The first signature packet that a usable key of the ring may have made, and those keys.
Result<Candidates> findSignature(const KeyRing& ring, std::string_view armored) {
    const std::string body = TRY(decodeArmor(armored, signatureBlock));
    PacketReader packets(body);
    while (const auto packet = TRY(packets.next())) {
        if (packet->tag != signatureTag) return invalidData("non signature packet found");
        Signature signature = TRY(parseSignature(packet->body));
        std::vector<SigningKey> keys = signingKeys(ring, signature.issuer);
        // Packets without a usable key are passed over: with issuers A and B and only B in the
        // ring, B's packet is returned. The first match ends the search, so later packets are not
        // tried if this one fails to verify.
        if (!keys.empty()) return Candidates{std::move(signature), std::move(keys)};
    }
    return unknownIssuer();
}

Result<Digest> startDigest(const Signature& signature) {
    const EVP_MD* md = digestForAlgorithm(signature.hashAlgorithm);
    if (!md) return unsupported("hash function " + std::to_string(signature.hashAlgorithm));
    // Past this check the type is binary or text, which update relies on when it treats whatever
    // is not text as binary.
    if (signature.type != binaryDocument && signature.type != textDocument) {
        return unsupported("unsupported signature type: " + std::to_string(signature.type));
    }
    return Digest::start(md);
}

}  // namespace

DetachedVerifier::DetachedVerifier(KeyRing ring, std::string identity, Signature signature,
                                   std::vector<SigningKey> keys, Digest digest)
    : ring_(std::move(ring)),
      identity_(std::move(identity)),
      signature_(std::move(signature)),
      keys_(std::move(keys)),
      digest_(std::move(digest)) {}

Result<DetachedVerifier> DetachedVerifier::start(std::string_view armoredRing, std::string_view identity,
                                                 std::string_view signature) {
    KeyRing ring = TRY(readKeyRing(armoredRing));
    Candidates found = TRY(findSignature(ring, signature));
    Digest digest = TRY(startDigest(found.signature));
    // Moving the ring keeps its entities where they are, so the keys still point at them.
    return DetachedVerifier(std::move(ring), std::string(identity), std::move(found.signature), std::move(found.keys),
                            std::move(digest));
}

void DetachedVerifier::update(std::string_view bytes) {
    if (signature_.type == textDocument) {
        digest_.updateCanonical(bytes);
    } else {
        digest_.update(bytes);
    }
}

Result<> DetachedVerifier::finish() {
    // The trailer must follow the last content byte; digested at any other place, it would change
    // the hash.
    digest_.update(signature_.trailer);
    const std::string digest = digest_.finish();
    Result<> verified = unknownIssuer();
    const Entity* signer = nullptr;
    for (const SigningKey& candidate : keys_) {
        verified = verifySignature(*candidate.key, signature_, digest);
        if (verified) {
            signer = candidate.entity;
            break;
        }
    }
    // With several candidates, the failure returned is that of the last key tried.
    if (!signer) return verified;

    // Only the entity whose key verified is searched, by exact equality; a matching user ID on
    // another entity does not help.
    const bool known =
        std::ranges::any_of(signer->identities, [&](const Identity& id) { return id.userId == identity_; });
    if (!known) return unknownIssuer();
    return {};
}

Result<> verifyDetachedSignature(std::string_view armoredRing, std::string_view identity, std::string_view signature,
                                 ByteReader& stream) {
    DetachedVerifier verifier = TRY(DetachedVerifier::start(armoredRing, identity, signature));
    const auto buffer = std::make_unique_for_overwrite<char[]>(streamChunk);
    // A count of zero marks the end of the stream; a short read is digested at its own length.
    while (const std::size_t count = TRY(stream.read(buffer.get(), streamChunk)))
        verifier.update({buffer.get(), count});
    return verifier.finish();
}

}  // namespace zorvik::openpgp
