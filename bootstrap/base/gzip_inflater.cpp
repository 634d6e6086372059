#include "base/gzip_inflater.hpp"

namespace zorvik {
namespace {
// Accept gzip framing only: neither a zlib wrapper nor raw deflate.
constexpr int gzipOnlyWindowBits = 16 + MAX_WBITS;
}  // namespace

Result<std::unique_ptr<GzipInflater>> GzipInflater::create() {
    // Held by pointer: zlib's state points back at the stream, so it must not move.
    std::unique_ptr<GzipInflater> inflater(new GzipInflater());
    if (const int code = inflateInit2(&inflater->stream_, gzipOnlyWindowBits); code != Z_OK) return fail(zError(code));
    inflateGetHeader(&inflater->stream_, &inflater->header_);
    return inflater;
}

GzipInflater::~GzipInflater() {
    if (stream_.state) inflateEnd(&stream_);
}

void GzipInflater::setInput(std::string_view bytes) {
    stream_.next_in = reinterpret_cast<const Bytef*>(bytes.data());
    stream_.avail_in = static_cast<uInt>(bytes.size());
}

Result<size_t> GzipInflater::inflate(char* data, size_t size) {
    return step(reinterpret_cast<unsigned char*>(data), size, Z_NO_FLUSH);
}

Result<bool> GzipInflater::inflateHeader() {
    // Z_BLOCK with no room for output stops right after the header.
    unsigned char noOutput = 0;
    TRY(step(&noOutput, 0, Z_BLOCK));
    return header_.done != 0;
}

Result<size_t> GzipInflater::step(unsigned char* data, size_t size, int flush) {
    if (stream_.avail_in > 0 && state_ != State::Inside) {
        if (state_ == State::Between && inflateReset(&stream_) != Z_OK) return fail(zError(Z_STREAM_ERROR));
        state_ = State::Inside;
    }
    stream_.next_out = data;
    stream_.avail_out = static_cast<uInt>(size);
    const int code = ::inflate(&stream_, flush);
    if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR)
        return fail(stream_.msg ? stream_.msg : zError(code));
    if (code == Z_STREAM_END) state_ = State::Between;
    outputPending_ = code != Z_STREAM_END && size > 0 && stream_.avail_out == 0;
    return size - stream_.avail_out;
}

}  // namespace zorvik
