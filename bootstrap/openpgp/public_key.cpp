/*
 * Parses RSA public keys and checks signatures with them. parsePublicKey keeps the raw packet body
 * beside the numbers, because digestKey has to feed exactly those bytes, both for the fingerprint
 * that yields the key ID and for signatures made over keys. verifySignature takes a finished
 * digest, compares its first two bytes with the signature's and then lets OpenSSL do the RSA check
 * on a key object built anew for each call.
 */
#include "openpgp/public_key.hpp"

#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include "openpgp/failures.hpp"
#include "openpgp/packet.hpp"

namespace zorvik::openpgp {
namespace {

enum PublicKeyAlgorithm : int { rsaAny = 1, rsaSignOnly = 3 };

// Fingerprints and key signatures cover a key behind this header byte (an old-format public key
// packet) and a two-byte length, whatever header the key came with.
constexpr char keyDigestHeader = '\x99';

bool isRsa(int algorithm) { return algorithm == rsaAny || algorithm == rsaSignOnly; }

BignumPtr bignum(std::string_view bytes) {
    return BignumPtr(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr));
}

// Returns null on any OpenSSL failure, which rsaVerifies treats like a signature that does not
// match.
EvpPkeyPtr rsaKey(const PublicKey& key) {
    // The builder refers to n and e until OSSL_PARAM_BLD_to_param has run, so both must live past
    // that call.
    const BignumPtr n = bignum(key.modulus);
    const BignumPtr e = bignum(key.exponent);
    const ParamBuildPtr build(OSSL_PARAM_BLD_new());
    if (!n || !e || !build || !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get())) {
        return nullptr;
    }
    const ParamsPtr params(OSSL_PARAM_BLD_to_param(build.get()));
    const EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* made = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        return nullptr;
    }
    // EVP_PKEY_fromdata hands over a new key object, and the returned handle takes ownership of
    // it.
    return EvpPkeyPtr(made);
}

bool rsaVerifies(const PublicKey& key, const Signature& signature, std::string_view digest) {
    // The stored value drops leading zero bytes; the check needs it at the modulus's length.
    if (signature.value.size() > key.modulus.size()) return false;
    // With a 256-byte modulus, a value stored in 255 bytes gets one zero byte in front.
    const std::string padded = std::string(key.modulus.size() - signature.value.size(), '\0') + signature.value;
    const EvpPkeyPtr pkey = rsaKey(key);
    if (!pkey) return false;
    const EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
    // EVP_PKEY_verify takes the digest, not the message. It returns 0 for a mismatch and may be
    // negative on an error, so only 1 counts as verified.
    return context && EVP_PKEY_verify_init(context.get()) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1 &&
           EVP_PKEY_CTX_set_signature_md(context.get(), digestForAlgorithm(signature.hashAlgorithm)) == 1 &&
           EVP_PKEY_verify(context.get(), reinterpret_cast<const unsigned char*>(padded.data()), padded.size(),
                           reinterpret_cast<const unsigned char*>(digest.data()), digest.size()) == 1;
}

}  // namespace

Result<PublicKey> parsePublicKey(std::string body) {
    FieldReader fields(body);
    const std::uint32_t version = TRY(fields.number(1));
    if (version != 4) return unsupported("public key version " + std::to_string(version));
    TRY(fields.number(4));  // creation time, not examined
    const std::uint32_t algorithm = TRY(fields.number(1));
    if (!isRsa(static_cast<int>(algorithm))) return unsupported("public key type: " + std::to_string(algorithm));
    PublicKey key;
    // The modulus and exponent are copied into the key here, before body is moved away below,
    // because fields only holds views into body.
    key.modulus = TRY(fields.mpi());
    key.exponent = TRY(fields.mpi());

    Digest fingerprint = TRY(Digest::start(EVP_sha1()));
    key.packet = std::move(body);
    // The fingerprint is the SHA-1 of the key in its digested form, so key.packet must be set
    // first.
    digestKey(fingerprint, key);
    const std::string sha1 = fingerprint.finish();
    // The key ID is the last 8 of the 20 fingerprint bytes, read big-endian.
    for (const char c : std::string_view(sha1).substr(sha1.size() - 8)) key.keyId = key.keyId << 8 | std::uint8_t(c);
    return key;
}

void digestKey(Digest& digest, const PublicKey& key) {
    // A packet body of 269 bytes is fed behind the header 99 01 0D.
    const char header[] = {keyDigestHeader, static_cast<char>(key.packet.size() >> 8),
                           static_cast<char>(key.packet.size())};
    digest.update(std::string_view(header, sizeof header));
    digest.update(key.packet);
}

Result<> verifySignature(const PublicKey& key, const Signature& signature, std::string_view digest) {
    // The size test guards the two index reads. Comparing the tag first rejects most wrong digests
    // before the costlier RSA step.
    if (digest.size() < 2 || digest[0] != signature.hashTag[0] || digest[1] != signature.hashTag[1]) {
        return invalidSignature("hash tag doesn't match");
    }
    if (!isRsa(signature.publicKeyAlgorithm) || !rsaVerifies(key, signature, digest)) {
        return invalidSignature("RSA verification failure");
    }
    return {};
}

}  // namespace zorvik::openpgp
