#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

#include "base/error.hpp"

namespace zorvik {

// A source of bytes read front to back: a file, a download, bytes in memory.
class ByteReader {
public:
    virtual ~ByteReader() = default;
    // Reads up to size bytes into data. Returns the count, 0 only at the end of the input,
    // or the source's own failure.
    virtual Result<std::size_t> read(char* data, std::size_t size) = 0;
    // Up to size bytes, viewed where the reader already holds them, or else read into scratch;
    // the view lasts until the next call. Empty only at the end of the input.
    virtual Result<std::span<const char>> readView(std::size_t size, std::span<char> scratch) {
        const std::size_t count = TRY(read(scratch.data(), std::min(size, scratch.size())));
        return std::span<const char>(scratch.first(count));
    }
};

// Reads bytes that are already in memory; they must outlive the reader.
class BytesReader final : public ByteReader {
public:
    explicit BytesReader(std::string_view bytes) : rest_(bytes) {}
    Result<std::size_t> read(char* data, std::size_t size) override {
        const std::size_t count = std::min(size, rest_.size());
        std::memcpy(data, rest_.data(), count);
        rest_.remove_prefix(count);
        return count;
    }

private:
    std::string_view rest_;
};

}  // namespace zorvik
