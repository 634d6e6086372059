#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zorvik::openpgp {

enum SignatureType : int {
    binaryDocument = 0x00,
    textDocument = 0x01,
    genericCertification = 0x10,
    positiveCertification = 0x13,
    subkeyBinding = 0x18,
    keyRevocation = 0x20,
    subkeyRevocation = 0x28,
    certificationRevocation = 0x30,
};

// The four certifications of a user ID, from generic to positive.
inline bool isCertification(int type) { return type >= genericCertification && type <= positiveCertification; }

enum KeyFlag : std::uint8_t { certifyFlag = 0x01, signFlag = 0x02 };

// A signature packet of version 3 or 4, with what the check reads of its subpackets.
struct Signature {
    int version = 0;
    int type = 0;
    int publicKeyAlgorithm = 0;
    int hashAlgorithm = 0;
    std::uint32_t creationTime = 0;
    std::uint64_t issuer = 0;
    std::optional<std::uint8_t> keyFlags;  // from the hashed area only
    bool primaryUserId = false;
    bool revocationReason = false;
    std::string trailer;  // digested after the signed data
    std::array<char, 2> hashTag{};
    std::string value;  // the RSA signature's bytes
};

// Parses a signature packet body. Fails as unsupported feature for other versions or an
// unknown critical subpacket, "signature doesn't have an issuer" for a version 4 signature
// without issuer, "unexpected EOF" when truncated.
Result<Signature> parseSignature(std::string_view body);

}  // namespace zorvik::openpgp
