/*
 * Turns an armored key block into a ring of key holders and looks up signing keys in it. Reading
 * takes two steps: readKeyRing groups the packets into one Draft per primary key, filing each
 * signature under the packet it follows, and then finish verifies the signatures and builds the
 * Entity. The checks run through newestSelfSignature and madeByPrimary, with a callback that feeds
 * whatever a signature covers besides the primary key. signingKeys verifies nothing itself and
 * relies on finish having dropped what did not verify.
 */
#include "openpgp/key_ring.hpp"

#include <functional>
#include <optional>

#include "openpgp/armor.hpp"
#include "openpgp/failures.hpp"
#include "openpgp/packet.hpp"

namespace zorvik::openpgp {
namespace {

// Certifications cover a user ID behind this byte and a four-byte length.
constexpr char userIdDigestHeader = '\xB4';

// The packets of one key holder as read, before their signatures are checked.
struct Draft {
    // A user ID, subkey or user attribute with the signatures that followed it. When neither
    // subkey nor ignored is set it is a user ID, even if the text is empty.
    struct Part {
        std::string userId;  // for a user ID
        std::optional<PublicKey> subkey;
        bool ignored = false;  // a user attribute
        std::vector<Signature> signatures;
    };
    PublicKey primary;
    std::vector<Signature> signatures;
    std::vector<Part> parts;
};

// True when the primary key made this signature over the key, then what extra feeds.
bool madeByPrimary(const PublicKey& primary, const Signature& signature, const std::function<void(Digest&)>& extra) {
    const EVP_MD* md = digestForAlgorithm(signature.hashAlgorithm);
    // An unknown hash or a different issuer means this is no usable self-signature, so
    // certifications by other people are passed over without failing the ring.
    if (!md || signature.issuer != primary.keyId) return false;
    auto started = Digest::start(md);
    if (!started) return false;
    Digest& digest = *started;
    // The digest must take the primary key, the extra data and the trailer in this order, as the
    // signer did, or no signature would verify.
    digestKey(digest, primary);
    extra(digest);
    digest.update(signature.trailer);
    return verifySignature(primary, signature, digest.finish()).has_value();
}

// The newest signature of the given kind that the primary key made; nullopt when none.
std::optional<Signature> newestSelfSignature(const PublicKey& primary, const std::vector<Signature>& signatures,
                                             const std::function<bool(int)>& ofType,
                                             const std::function<void(Digest&)>& extra) {
    std::optional<Signature> newest;
    for (const Signature& signature : signatures) {
        if (!ofType(signature.type) || !madeByPrimary(primary, signature, extra)) continue;
        // On equal creation times the signature later in the ring wins.
        if (!newest || signature.creationTime >= newest->creationTime) newest = signature;
    }
    return newest;
}

bool isType(int type, int wanted) { return type == wanted; }

std::optional<Entity> finish(Draft draft) {
    Entity entity{.primary = std::move(draft.primary)};
    const PublicKey& primary = entity.primary;
    const auto nothing = [](Digest&) {};
    // A key revocation covers the primary key alone, so nothing extra is fed. A revoked holder
    // stays in the ring with the flag set.
    entity.revoked =
        newestSelfSignature(primary, draft.signatures, std::bind_front(isType, keyRevocation), nothing).has_value();
    for (Draft::Part& part : draft.parts) {
        if (part.ignored) continue;
        if (part.subkey) {
            const auto withSubkey = [&](Digest& digest) { digestKey(digest, *part.subkey); };
            auto binding =
                newestSelfSignature(primary, part.signatures, std::bind_front(isType, subkeyBinding), withSubkey);
            if (!binding) continue;
            // Worked out before the push below, which moves away the subkey that withSubkey
            // digests.
            const bool revoked =
                newestSelfSignature(primary, part.signatures, std::bind_front(isType, subkeyRevocation), withSubkey)
                    .has_value();
            entity.subkeys.push_back({std::move(*part.subkey), std::move(*binding), revoked});
            continue;
        }
        const auto withUserId = [&](Digest& digest) {
            const std::size_t size = part.userId.size();
            // A 20-byte user ID, for example, is digested behind the bytes B4 00 00 00 14.
            const char header[] = {userIdDigestHeader, static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                                   static_cast<char>(size >> 8), static_cast<char>(size)};
            digest.update(std::string_view(header, sizeof header));
            digest.update(part.userId);
        };
        auto certification = newestSelfSignature(primary, part.signatures, isCertification, withUserId);
        const bool revoked =
            newestSelfSignature(primary, part.signatures, std::bind_front(isType, certificationRevocation), withUserId)
                .has_value();
        // The two signatures' times are not compared: one verified revocation drops the user ID.
        if (certification && !revoked) entity.identities.push_back({std::move(part.userId), std::move(*certification)});
    }
    // A key without a verified user ID is dropped together with its subkeys. This also guarantees
    // primarySelfSignature a first identity to fall back on.
    if (entity.identities.empty()) return std::nullopt;
    return entity;
}

const Signature& primarySelfSignature(const Entity& entity) {
    for (const Identity& identity : entity.identities) {
        if (identity.selfSignature.primaryUserId) return identity.selfSignature;
    }
    return entity.identities.front().selfSignature;
}

bool usableForSigning(const Signature& selfSignature) {
    if (selfSignature.revocationReason) return false;
    return !selfSignature.keyFlags || (*selfSignature.keyFlags & signFlag);
}

}  // namespace

Result<KeyRing> readKeyRing(std::string_view armored) {
    const std::string body = TRY(decodeArmor(armored, publicKeyBlock));
    PacketReader packets(body);
    std::vector<Draft> drafts;
    while (auto packet = TRY(packets.next())) {
        if (packet->tag == publicKeyTag) {
            drafts.push_back({.primary = TRY(parsePublicKey(std::move(packet->body)))});
            continue;
        }
        if (drafts.empty()) return invalidData("first packet was not a public key");
        Draft& draft = drafts.back();
        switch (packet->tag) {
            case userIdTag:
                draft.parts.push_back({.userId = std::move(packet->body)});
                break;
            case userAttributeTag:
                // Kept as a placeholder so that the signatures after it are not filed under the
                // part before it.
                draft.parts.push_back({.ignored = true});
                break;
            case publicSubkeyTag:
                draft.parts.push_back({.subkey = TRY(parsePublicKey(std::move(packet->body)))});
                break;
            case signatureTag: {
                // A signature that cannot be parsed fails the whole read, while one that merely
                // does not verify is left out later by finish.
                Signature signature = TRY(parseSignature(packet->body));
                // Until the first user ID, attribute or subkey, signatures belong to the key
                // itself. In the sequence key, signature, user ID, signature, signature, the first
                // goes to the draft and the other two to parts[0].
                auto& signatures = draft.parts.empty() ? draft.signatures : draft.parts.back().signatures;
                signatures.push_back(std::move(signature));
                break;
            }
            default:
                return invalidData("unexpected packet in key ring: " + std::to_string(packet->tag));
        }
    }
    KeyRing ring;
    for (Draft& draft : drafts) {
        if (auto entity = finish(std::move(draft))) ring.push_back(std::move(*entity));
    }
    return ring;
}

// The results point into ring, which must outlive them and stay unchanged meanwhile. Different
// keys can share a 64-bit key ID, so every match is returned for the caller to try.
std::vector<SigningKey> signingKeys(const KeyRing& ring, std::uint64_t keyId) {
    std::vector<SigningKey> keys;
    for (const Entity& entity : ring) {
        if (entity.revoked) continue;
        if (entity.primary.keyId == keyId && usableForSigning(primarySelfSignature(entity))) {
            keys.push_back({&entity, &entity.primary});
        }
        for (const Subkey& subkey : entity.subkeys) {
            if (subkey.key.keyId == keyId && !subkey.revoked && usableForSigning(subkey.binding)) {
                keys.push_back({&entity, &subkey.key});
            }
        }
    }
    return keys;
}

}  // namespace zorvik::openpgp
