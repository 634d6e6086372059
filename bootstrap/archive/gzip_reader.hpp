#pragma once

#include <zlib.h>

#include <array>
#include <memory>

#include "base/byte_reader.hpp"

namespace zorvik {

// The decompressed content of a gzip stream; concatenated members read as one stream.
class GzipReader : public ByteReader {
public:
    // Reads and checks the first member's header; fails with zlib's reason or "unexpected EOF".
    static Result<std::unique_ptr<GzipReader>> open(ByteReader& input);
    ~GzipReader() override;

    Result<size_t> read(char* data, size_t size) override;

private:
    explicit GzipReader(ByteReader& input);
    Result<size_t> refill();
    std::unexpected<Error> zlibFail(int code) const;

    static constexpr size_t inputBufferSize = 64 * 1024;

    ByteReader& input_;
    z_stream stream_{};
    std::array<unsigned char, inputBufferSize> inputBuffer_{};
    bool memberEnded_ = false;
    bool outputPending_ = false;
};

}  // namespace zorvik
