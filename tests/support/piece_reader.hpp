#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "base/byte_reader.hpp"

namespace zorvik::test {

// Reads bytes in memory at most pieceSize at a time, to stress a reader's buffer boundaries.
// The bytes must outlive the reader.
class PieceReader final : public ByteReader {
public:
    PieceReader(std::string_view bytes, std::size_t pieceSize) : bytes_(bytes), pieceSize_(pieceSize) {}

    Result<std::size_t> read(char* data, std::size_t size) override {
        return bytes_.read(data, std::min(size, pieceSize_));
    }

private:
    BytesReader bytes_;
    std::size_t pieceSize_;
};

}  // namespace zorvik::test
