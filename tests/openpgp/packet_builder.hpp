#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "openpgp/digest.hpp"
#include "openpgp/openssl_handles.hpp"

// Builds the few signature packets that no tool makes (version 3, no issuer or a fingerprint
// alone, by an encryption-only subkey), from the secret keys of a test key's export.
namespace zorvik::test {

struct RsaSecretKey {
    std::uint64_t keyId = 0;
    std::string fingerprint;  // version 4: the SHA-1 of the public key packet
    openpgp::EvpPkeyPtr key;
};

// The unprotected RSA secret keys of a binary secret key export, primary key first.
std::vector<RsaSecretKey> readSecretKeys(std::string_view exported);

struct SignatureShape {
    int version = 4;
    int type = 0x00;
    int hashAlgorithm = openpgp::sha256Hash;
    enum class Issuer { KeyId, Fingerprint, None };
    Issuer issuer = Issuer::KeyId;  // the unhashed subpacket naming the signer
};

// A signature packet (with its header) by key over data.
std::string signaturePacket(const RsaSecretKey& key, std::string_view data, const SignatureShape& shape);

// Armors packets under the given block type, with the checksum line.
std::string armor(std::string_view packets, std::string_view type = "PGP SIGNATURE", std::size_t lineLength = 64);

// The packets inside an armored block.
std::string dearmor(std::string_view armored, std::string_view type = "PGP SIGNATURE");

}  // namespace zorvik::test
