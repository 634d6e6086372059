/*
 * Hand-assembles OpenPGP signature packets and the armor around them, using RSA secret keys taken
 * from an unprotected export. readSecretKeys turns each secret key packet into an OpenSSL key with
 * its key ID and fingerprint. signaturePacket hashes the data and a trailer, signs that hash and
 * returns one binary packet, which armor turns into text and dearmor turns back. Results that
 * carry an error become exceptions through value, so a bad input ends the calling test with its
 * error text.
 */
#include "packet_builder.hpp"

#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include <stdexcept>

#include "openpgp/armor.hpp"
#include "openpgp/digest.hpp"
#include "openpgp/packet.hpp"
#include "openpgp/public_key.hpp"

namespace zorvik::test {
namespace {

using namespace openpgp;

template <class T>
T value(Result<T> result) {
    if (!result) throw std::runtime_error(result.error().text);
    return std::move(*result);
}

// Writes the low width bytes, most significant first: bigEndian(300, 2) gives 01 2C. Higher bits
// are dropped, so the number must fit the width.
std::string bigEndian(std::uint64_t number, int width) {
    std::string out;
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) out += static_cast<char>(number >> shift);
    return out;
}

BignumPtr bignum(std::string_view bytes) {
    return BignumPtr(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()), nullptr));
}

// Builds the key from n, e and d alone, since OpenSSL can sign without the primes. The builder
// only refers to the pushed numbers, so they must live until OSSL_PARAM_BLD_to_param has copied
// them.
EvpPkeyPtr privateKey(std::string_view n, std::string_view e, std::string_view d) {
    const BignumPtr bn = bignum(n), be = bignum(e), bd = bignum(d);
    const ParamBuildPtr build(OSSL_PARAM_BLD_new());
    OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, bn.get());
    OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, be.get());
    OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_D, bd.get());
    const ParamsPtr params(OSSL_PARAM_BLD_to_param(build.get()));
    const EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* made = nullptr;
    if (EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_KEYPAIR, params.get()) != 1) {
        throw std::runtime_error("cannot build RSA secret key");
    }
    return EvpPkeyPtr(made);
}

// Takes a finished digest, not the message. Setting md makes the PKCS #1 padding name the hash
// algorithm, so the digest length must be that of md. The first EVP_PKEY_sign call, with no output
// buffer, only asks for the size.
std::string rsaSign(const EvpPkeyPtr& key, const EVP_MD* md, std::string_view digest) {
    const EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    std::size_t size = 0;
    const auto in = reinterpret_cast<const unsigned char*>(digest.data());
    if (EVP_PKEY_sign_init(context.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(context.get(), md) != 1 ||
        EVP_PKEY_sign(context.get(), nullptr, &size, in, digest.size()) != 1) {
        throw std::runtime_error("cannot sign");
    }
    std::string signature(size, '\0');
    if (EVP_PKEY_sign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size, in, digest.size()) !=
        1) {
        throw std::runtime_error("cannot sign");
    }
    signature.resize(size);
    return signature;
}

// A version 4 fingerprint hashes the byte 99, a two-byte length and the public key body, so the
// body must be shorter than 65536 bytes.
std::string fingerprint(std::string_view publicKeyBody) {
    Digest digest = value(Digest::start(EVP_sha1()));
    digest.update("\x99" + bigEndian(publicKeyBody.size(), 2));
    digest.update(publicKeyBody);
    return digest.finish();
}

// An MPI is a two-byte bit count and then the bytes without leading zeros. For 00 01 FF the zero
// goes, 16 bits remain, and __builtin_clz(1) - 24 = 7 leaves a count of 9. Empty input gives a
// count of 0.
std::string mpi(std::string bytes) {
    while (!bytes.empty() && bytes.front() == 0) bytes.erase(0, 1);
    int bits = int(bytes.size()) * 8;
    if (!bytes.empty()) bits -= __builtin_clz(std::uint8_t(bytes[0])) - 24;
    return bigEndian(bits, 2) + bytes;
}

}  // namespace

std::vector<RsaSecretKey> readSecretKeys(std::string_view exported) {
    std::vector<RsaSecretKey> keys;
    PacketReader packets(exported);
    while (const auto packet = value(packets.next())) {
        if (packet->tag != secretKeyTag && packet->tag != secretSubkeyTag) continue;
        FieldReader fields(packet->body);
        value(fields.bytes(6));  // version, creation time, algorithm
        const std::string_view n = value(fields.mpi());
        const std::string_view e = value(fields.mpi());
        // Must be computed before the next read: at this point the unread rest starts right after
        // e, which is where the public part ends.
        const std::size_t publicPart = packet->body.size() - fields.rest().size();
        // A zero here means that the secret numbers follow unencrypted.
        if (value(fields.number(1)) != 0) throw std::runtime_error("secret key is protected");
        const std::string_view d = value(fields.mpi());
        // The public part of a secret key packet has the layout of a public key packet, so it can
        // be parsed and fingerprinted as one.
        const std::string publicBody(packet->body.substr(0, publicPart));
        const PublicKey key = value(parsePublicKey(publicBody));
        keys.push_back({key.keyId, fingerprint(publicBody), privateKey(n, e, d)});
    }
    return keys;
}

std::string signaturePacket(const RsaSecretKey& key, std::string_view data, const SignatureShape& shape) {
    // With a fixed time and deterministic PKCS #1 signing, the same key, data and shape give the
    // same packet.
    constexpr std::uint32_t creationTime = 1700000000;
    const std::string issuer = bigEndian(key.keyId, 8);
    std::string head;  // the packet up to the hash tag
    std::string trailer;
    if (shape.version == 3) {
        trailer = std::string(1, char(shape.type)) + bigEndian(creationTime, 4);
        head = "\x03\x05" + trailer + issuer + '\x01' + char(shape.hashAlgorithm);
    } else {
        const std::string hashed = "\x05\x02" + bigEndian(creationTime, 4);
        const std::string unhashed = shape.issuer == SignatureShape::Issuer::KeyId ? "\x09\x10" + issuer
                                     : shape.issuer == SignatureShape::Issuer::Fingerprint
                                         ? "\x16\x21\x04" + key.fingerprint
                                         : "";
        trailer = std::string("\x04") + char(shape.type) + '\x01' + char(shape.hashAlgorithm) +
                  bigEndian(hashed.size(), 2) + hashed;
        // The head is copied before the closing bytes are added, because 04 FF and the length are
        // hashed but not stored in the packet. The length counts the trailer up to here: 4 + 2 + 6
        // = 12.
        head = trailer + bigEndian(unhashed.size(), 2) + unhashed;
        trailer += "\x04\xFF" + bigEndian(trailer.size(), 4);
    }
    const EVP_MD* md = digestForAlgorithm(shape.hashAlgorithm);
    if (!md) md = EVP_sha256();  // an algorithm the check refuses still needs some digest here
    Digest digest = value(Digest::start(md));
    digest.update(data);
    digest.update(trailer);
    const std::string hash = digest.finish();
    const std::string body = head + hash.substr(0, 2) + mpi(rsaSign(key.key, md, hash));
    // A new-format header with the two-byte length form.
    const std::size_t lengthCode = body.size() - 192;
    // This length form holds 192 to 8383 bytes. A body of 284 gives a code of 92, written as C0
    // 5C.
    return std::string("\xC2") + char(192 + (lengthCode >> 8)) + char(lengthCode & 0xFF) + body;
}

std::string armor(std::string_view packets, std::string_view type, std::size_t lineLength) {
    // EVP_EncodeBlock ends its output with a NUL, hence the extra byte here and the pop_back after
    // it.
    std::string base64(4 * ((packets.size() + 2) / 3) + 1, '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                    reinterpret_cast<const unsigned char*>(packets.data()), int(packets.size()));
    base64.pop_back();
    const std::uint32_t crc = armorChecksum(packets);
    const char crcBytes[] = {char(crc >> 16), char(crc >> 8), char(crc)};
    std::string crcBase64(5, '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(crcBase64.data()),
                    reinterpret_cast<const unsigned char*>(crcBytes), 3);
    crcBase64.pop_back();
    std::string out = "-----BEGIN " + std::string(type) + "-----\n\n";
    for (std::size_t at = 0; at < base64.size(); at += lineLength) out += base64.substr(at, lineLength) + "\n";
    return out + "=" + crcBase64 + "\n-----END " + std::string(type) + "-----\n";
}

std::string dearmor(std::string_view armored, std::string_view type) { return value(decodeArmor(armored, type)); }

}  // namespace zorvik::test
