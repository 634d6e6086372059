#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zorvik {

// The bytes in lower-case hexadecimal, two digits each: how digests are written and compared.
inline std::string hexOf(std::span<const std::uint8_t> bytes) {
    constexpr char hexDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        hex += hexDigits[byte >> 4];
        hex += hexDigits[byte & 0x0F];
    }
    return hex;
}
inline std::string hexOf(std::string_view bytes) {
    return hexOf(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace zorvik
