#pragma once

#include <cstddef>

#include "base/error.hpp"

namespace zorvik {

// A source of bytes read in order: a file, or a decoder over another source.
class ByteReader {
public:
    virtual ~ByteReader() = default;

    // Reads up to size bytes into data. Returns the count, 0 only at the end of the stream,
    // or the source's failure.
    virtual Result<size_t> read(char* data, size_t size) = 0;
};

}  // namespace zorvik
