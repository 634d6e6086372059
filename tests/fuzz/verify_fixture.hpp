#pragma once

#include <string_view>

namespace zorvik::test {

// What the signature verification target checks every input against: the message its seeds
// sign, and the file in tests/fuzz that holds the ring of their signers.
inline constexpr std::string_view verifyMessage = "v1:\n- src: https://example.com/pack.tar.zst\n  dst: pack\n";
inline constexpr std::string_view verifyRingFile = "verify_ring.asc";

}  // namespace zorvik::test
