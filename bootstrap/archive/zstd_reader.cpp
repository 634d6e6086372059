#include "archive/zstd_reader.hpp"

namespace zorvik {

ZstdReader::ZstdReader(ByteReader& input)
    : input_(input), context_(ZSTD_createDCtx()), inputBuffer_(ZSTD_DStreamInSize()) {
    in_.src = inputBuffer_.data();
    if (context_) ZSTD_DCtx_setParameter(context_.get(), ZSTD_d_windowLogMax, maxWindowLog);
}

Result<size_t> ZstdReader::read(char* data, size_t size) {
    if (!context_) return fail("zstd: out of memory");
    ZSTD_outBuffer out{data, size, 0};
    while (out.pos == 0 && size > 0) {
        // A full output buffer may leave decoded bytes inside the decoder: drain them first.
        if (in_.pos == in_.size && !outputPending_) {
            in_.size = TRY(input_.read(inputBuffer_.data(), inputBuffer_.size()));
            in_.pos = 0;
            if (in_.size == 0) {
                if (frameComplete_) return 0;
                return unexpectedEof();
            }
        }
        const size_t inBefore = in_.pos;
        const size_t hint = ZSTD_decompressStream(context_.get(), &out, &in_);
        if (ZSTD_isError(hint)) return fail(std::string("zstd: ") + ZSTD_getErrorName(hint));
        // A call that only finds the output drained right after a frame ended asks for the next
        // frame's header: the stream may well end there.
        if (in_.pos != inBefore || out.pos > 0) frameComplete_ = hint == 0;
        outputPending_ = out.pos == out.size;
    }
    return out.pos;
}

}  // namespace zorvik
