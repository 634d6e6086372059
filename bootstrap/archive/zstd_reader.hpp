#pragma once

#include <zstd.h>

#include <memory>
#include <vector>

#include "base/byte_reader.hpp"

namespace zorvik {

// The decompressed content of a Zstandard stream of one or more frames.
class ZstdReader : public ByteReader {
public:
    // Frames declaring a larger window are refused (a single-segment frame's window is its
    // content size), so memory stays bounded whatever the archive.
    static constexpr int maxWindowLog = 29;

    explicit ZstdReader(ByteReader& input);

    // Fails with the decoder's reason, or "unexpected EOF" for a stream cut inside a frame.
    Result<size_t> read(char* data, size_t size) override;

private:
    struct FreeContext {
        void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
    };

    ByteReader& input_;
    std::unique_ptr<ZSTD_DCtx, FreeContext> context_;
    std::vector<char> inputBuffer_;
    ZSTD_inBuffer in_{};
    bool frameComplete_ = true;
    bool outputPending_ = false;
};

}  // namespace zorvik
