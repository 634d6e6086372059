/*
 * Turns a signature packet body into a Signature: who may have made it, what it claims, and the
 * trailer that must be digested after the signed data. parseSignature reads the version and hands
 * the same FieldReader to parseVersion3 or parseVersion4, which leave it just before the fields
 * both versions share: the hash tag and the signature value. For version 4, readSubpackets runs
 * over the hashed area and then the unhashed one, with hasIssuer carried from the first run to the
 * second.
 */
#include "openpgp/signature.hpp"

#include "openpgp/failures.hpp"
#include "openpgp/packet.hpp"

namespace zorvik::openpgp {
namespace {

enum Subpacket : int {
    creationTimeSubpacket = 2,
    expirationTimeSubpacket = 3,
    exportableSubpacket = 4,
    trustSubpacket = 5,
    regularExpressionSubpacket = 6,
    revocableSubpacket = 7,
    keyExpirationTimeSubpacket = 9,
    preferredSymmetricSubpacket = 11,
    revocationKeySubpacket = 12,
    issuerSubpacket = 16,
    notationSubpacket = 20,
    preferredHashSubpacket = 21,
    preferredCompressionSubpacket = 22,
    keyServerPreferencesSubpacket = 23,
    preferredKeyServerSubpacket = 24,
    primaryUserIdSubpacket = 25,
    policyUriSubpacket = 26,
    keyFlagsSubpacket = 27,
    signerUserIdSubpacket = 28,
    revocationReasonSubpacket = 29,
    featuresSubpacket = 30,
    signatureTargetSubpacket = 31,
    embeddedSignatureSubpacket = 32,
    issuerFingerprintSubpacket = 33,
    preferredAeadSubpacket = 34,
};

// The high bit of a subpacket's type byte: a reader that does not know the type must refuse it.
constexpr std::uint8_t criticalBit = 0x80;

// Subpackets whose meaning is known, so that one marked critical need not be refused: those
// Subpacket names. Without a default the compiler warns of a type added there and left out here.
bool isKnownSubpacket(int type) {
    switch (static_cast<Subpacket>(type)) {
        case creationTimeSubpacket:
        case expirationTimeSubpacket:
        case exportableSubpacket:
        case trustSubpacket:
        case regularExpressionSubpacket:
        case revocableSubpacket:
        case keyExpirationTimeSubpacket:
        case preferredSymmetricSubpacket:
        case revocationKeySubpacket:
        case issuerSubpacket:
        case notationSubpacket:
        case preferredHashSubpacket:
        case preferredCompressionSubpacket:
        case keyServerPreferencesSubpacket:
        case preferredKeyServerSubpacket:
        case primaryUserIdSubpacket:
        case policyUriSubpacket:
        case keyFlagsSubpacket:
        case signerUserIdSubpacket:
        case revocationReasonSubpacket:
        case featuresSubpacket:
        case signatureTargetSubpacket:
        case embeddedSignatureSubpacket:
        case issuerFingerprintSubpacket:
        case preferredAeadSubpacket:
            return true;
    }
    return false;
}

// An issuer fingerprint of a version 4 key: the key's version, then its SHA-1 fingerprint,
// whose last bytes are the key ID.
constexpr std::uint8_t v4KeyVersion = 4;
constexpr std::size_t v4FingerprintBytes = 20;
constexpr std::size_t keyIdBytes = 8;

// Eight bytes fill the result exactly; with more, the leading ones would be shifted out.
std::uint64_t keyIdFrom(std::string_view bytes) {
    std::uint64_t id = 0;
    for (const char c : bytes) id = id << 8 | std::uint8_t(c);
    return id;
}

enum class Area { Hashed, Unhashed };

// The hashed area becomes part of the trailer, so the signature covers it; the unhashed area can
// change without the signature failing. That is why the issuer alone is taken from either area: it
// just selects the keys to try, and a wrong one cannot make a signature verify. Everything else
// stored here must come from the hashed area.
Result<> readSubpackets(std::string_view area, Area which, Signature& signature, bool& hasIssuer) {
    FieldReader fields(area);
    while (!fields.empty()) {
        const std::uint32_t first = TRY(fields.number(1));
        std::uint32_t length = first;
        if (first >= 255) {
            length = TRY(fields.number(4));
        } else if (first >= 192) {
            // First bytes 192 to 254 all take this two-byte form; unlike packet bodies, subpackets
            // have no partial lengths. 192, 10 gives 202.
            length = ((first - 192) << 8) + TRY(fields.number(1)) + 192;
        }
        // The length counts the type byte, so zero would leave no type to read.
        if (length == 0) return invalidData("zero length signature subpacket");
        // A reader of its own keeps a field from running into the next subpacket, and lets bytes
        // left unread here be skipped.
        FieldReader content(TRY(fields.bytes(length)));
        const std::uint8_t typeByte = TRY(content.number(1));
        const int type = typeByte & ~criticalBit;
        if ((typeByte & criticalBit) && !isKnownSubpacket(type)) {
            return unsupported("unknown critical signature subpacket type " + std::to_string(type));
        }
        const bool hashed = which == Area::Hashed;
        switch (type) {
            case issuerSubpacket:
                // Replaces an issuer found earlier, whether from a fingerprint or from the hashed
                // area, so the last issuer subpacket decides.
                signature.issuer = keyIdFrom(TRY(content.bytes(keyIdBytes)));
                hasIssuer = true;
                break;
            case issuerFingerprintSubpacket:
                // A fingerprint fills in the issuer only while none is known. One of another key
                // version or size is passed over without failing; if nothing else names an issuer,
                // parseVersion4 then fails.
                if (const std::string_view field = content.rest();
                    field.size() == 1 + v4FingerprintBytes && field[0] == v4KeyVersion && !hasIssuer) {
                    signature.issuer = keyIdFrom(field.substr(field.size() - keyIdBytes));
                    hasIssuer = true;
                }
                break;
            case creationTimeSubpacket:
                if (hashed) signature.creationTime = TRY(content.number(4));
                break;
            case keyFlagsSubpacket:
                // Keeps the first flag byte and ignores further ones. An empty subpacket leaves
                // keyFlags unset, which differs from flags that are present but zero.
                if (hashed && !content.empty()) signature.keyFlags = TRY(content.number(1));
                break;
            case primaryUserIdSubpacket:
                if (hashed) signature.primaryUserId = TRY(content.number(1)) != 0;
                break;
            case revocationReasonSubpacket:
                // Its presence is enough; the reason itself is not read.
                if (hashed) signature.revocationReason = true;
                break;
            default:
                break;
        }
    }
    return {};
}

Result<Signature> parseVersion3(FieldReader& fields, Signature signature) {
    // The five bytes are the type and the four-byte creation time, which together form the whole
    // version 3 trailer.
    if (TRY(fields.number(1)) != 5) return invalidData("invalid hashed material length");
    const std::string_view hashed = TRY(fields.bytes(5));
    signature.trailer = hashed;
    signature.type = std::uint8_t(hashed[0]);
    // value() cannot fail here: hashed holds five bytes, so four remain after the type.
    signature.creationTime = FieldReader(hashed.substr(1)).number(4).value();
    signature.issuer = keyIdFrom(TRY(fields.bytes(8)));
    signature.publicKeyAlgorithm = TRY(fields.number(1));
    signature.hashAlgorithm = TRY(fields.number(1));
    return signature;
}

Result<Signature> parseVersion4(std::string_view body, FieldReader& fields, Signature signature) {
    signature.type = TRY(fields.number(1));
    signature.publicKeyAlgorithm = TRY(fields.number(1));
    signature.hashAlgorithm = TRY(fields.number(1));
    // The inner read takes the two-byte length, the outer one that many bytes; the result is a
    // view into body.
    const std::string_view hashedArea = TRY(fields.bytes(TRY(fields.number(2))));
    const std::string_view unhashedArea = TRY(fields.bytes(TRY(fields.number(2))));
    bool hasIssuer = false;
    TRY(readSubpackets(hashedArea, Area::Hashed, signature, hasIssuer));
    TRY(readSubpackets(unhashedArea, Area::Unhashed, signature, hasIssuer));
    if (!hasIssuer) return invalidData("signature doesn't have an issuer");

    // The hashed part of the packet, then the version, 0xFF and its length in four bytes.
    constexpr std::size_t fixedFields = 6;
    // The six fixed bytes are version, type, both algorithms and the two-byte length of the hashed
    // area. A 10-byte area gives 16, so the trailer is those 16 bytes, then 04 FF 00 00 00 10: 22
    // bytes in all.
    const std::size_t hashedLength = fixedFields + hashedArea.size();
    // Copied straight from the packet rather than rebuilt from parsed fields, because the digest
    // needs the exact bytes that were signed.
    signature.trailer = body.substr(0, hashedLength);
    signature.trailer += '\x04';
    signature.trailer += '\xFF';
    for (int shift = 24; shift >= 0; shift -= 8) signature.trailer += static_cast<char>(hashedLength >> shift);
    return signature;
}

}  // namespace

Result<Signature> parseSignature(std::string_view body) {
    FieldReader fields(body);
    Signature signature;
    signature.version = TRY(fields.number(1));
    if (signature.version == 3) {
        // The signature is moved in with its version already set and comes back with the other
        // fields added.
        signature = TRY(parseVersion3(fields, std::move(signature)));
    } else if (signature.version == 4) {
        signature = TRY(parseVersion4(body, fields, std::move(signature)));
    } else {
        return unsupported("signature packet version " + std::to_string(signature.version));
    }
    const std::string_view tag = TRY(fields.bytes(2));
    signature.hashTag = {tag[0], tag[1]};
    // Leading zero bytes are gone, so the value can be shorter than the key's modulus.
    signature.value = TRY(fields.mpi());
    return signature;
}

}  // namespace zorvik::openpgp
