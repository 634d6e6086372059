#pragma once

#include <cstdint>

namespace zorvik {

// A span of a resource's bytes: `length` bytes from `offset`.
struct ByteRange {
    std::int64_t offset = 0;
    std::int64_t length = 0;

    std::int64_t end() const { return offset + length; }
    bool operator==(const ByteRange&) const = default;
};

}  // namespace zorvik
