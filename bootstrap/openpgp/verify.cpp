#include "openpgp/verify.hpp"

#include <algorithm>
#include <memory>

#include "openpgp/armor.hpp"
#include "openpgp/failures.hpp"
#include "openpgp/key_ring.hpp"
#include "openpgp/packet.hpp"

namespace zorvik::openpgp {
namespace {

// Large reads keep the digest, not the system calls, the cost of checking a big file.
constexpr std::size_t streamChunk = 1 << 20;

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
        if (!keys.empty()) return Candidates{std::move(signature), std::move(keys)};
    }
    return unknownIssuer();
}

Result<std::string> digestStream(const Signature& signature, ByteReader& stream) {
    const EVP_MD* md = digestForAlgorithm(signature.hashAlgorithm);
    if (!md) return unsupported("hash function " + std::to_string(signature.hashAlgorithm));
    if (signature.type != binaryDocument && signature.type != textDocument) {
        return unsupported("unsupported signature type: " + std::to_string(signature.type));
    }
    Digest digest = TRY(Digest::start(md));
    const auto buffer = std::make_unique_for_overwrite<char[]>(streamChunk);
    while (const std::size_t count = TRY(stream.read(buffer.get(), streamChunk))) {
        const std::string_view chunk(buffer.get(), count);
        if (signature.type == textDocument) {
            digest.updateCanonical(chunk);
        } else {
            digest.update(chunk);
        }
    }
    digest.update(signature.trailer);
    return digest.finish();
}

}  // namespace

Result<> verifyDetachedSignature(std::string_view armoredRing, std::string_view identity, std::string_view signature,
                                 ByteReader& stream) {
    const KeyRing ring = TRY(readKeyRing(armoredRing));
    const Candidates found = TRY(findSignature(ring, signature));
    const std::string digest = TRY(digestStream(found.signature, stream));

    Result<> verified = unknownIssuer();
    const Entity* signer = nullptr;
    for (const SigningKey& candidate : found.keys) {
        verified = verifySignature(*candidate.key, found.signature, digest);
        if (verified) {
            signer = candidate.entity;
            break;
        }
    }
    if (!signer) return verified;

    const bool known =
        std::ranges::any_of(signer->identities, [&](const Identity& id) { return id.userId == identity; });
    if (!known) return unknownIssuer();
    return {};
}

}  // namespace zorvik::openpgp
