#pragma once

#include <cstddef>
#include <string>

namespace zorvik::test {

// Bytes that show any loss, repetition or reordering.
inline std::string countingBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

}  // namespace zorvik::test
