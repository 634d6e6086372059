#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zorvik::openpgp {

inline constexpr std::string_view signatureBlock = "PGP SIGNATURE";
inline constexpr std::string_view publicKeyBlock = "PGP PUBLIC KEY BLOCK";

// Decodes the first armored block in text: lines before "-----BEGIN " are skipped, a block
// whose header lines are malformed is passed over. Fails with "EOF" when no block is found,
// as invalid argument when the block has another type, as "armor invalid" on a body line
// longer than the limit, bad base64, a wrong checksum or a missing end line.
Result<std::string> decodeArmor(std::string_view text, std::string_view type);

// The armor's checksum (CRC-24) of bytes.
std::uint32_t armorChecksum(std::string_view bytes);

}  // namespace zorvik::openpgp
