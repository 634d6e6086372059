#pragma once

#include <array>
#include <memory>

#include "base/byte_reader.hpp"
#include "base/gzip_inflater.hpp"

namespace zorvik {

// The decompressed content of a gzip stream; concatenated members read as one stream.
class GzipReader : public ByteReader {
public:
    // Reads and checks the first member's header; fails with "gzip: <zlib's reason>" or
    // "unexpected EOF".
    static Result<std::unique_ptr<GzipReader>> open(ByteReader& input);

    Result<size_t> read(char* data, size_t size) override;

private:
    GzipReader(ByteReader& input, std::unique_ptr<GzipInflater> inflater)
        : input_(input), inflater_(std::move(inflater)) {}
    // Hands the inflater the next input; 0 at the input's end.
    Result<size_t> refill();

    static constexpr size_t inputBufferSize = 64 * 1024;

    ByteReader& input_;
    std::unique_ptr<GzipInflater> inflater_;
    std::array<char, inputBufferSize> inputBuffer_{};
};

}  // namespace zorvik
