#include "http/gzip_decoder.hpp"

#include <array>

namespace zorvik {
namespace {
constexpr int gzipOnlyWindowBits = 15 + 16;
constexpr std::size_t outputChunk = 32'768;
}  // namespace

GzipDecoder::GzipDecoder() { inflateInit2(&stream_, gzipOnlyWindowBits); }

GzipDecoder::~GzipDecoder() { inflateEnd(&stream_); }

Result<> GzipDecoder::feed(std::string_view coded, const Output& output) {
    std::array<unsigned char, outputChunk> buffer;
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(coded.data()));
    stream_.avail_in = static_cast<uInt>(coded.size());
    while (stream_.avail_in > 0) {
        // Members follow one another, as gzip itself writes them when appending.
        if (!inMember_ && inflateReset(&stream_) != Z_OK) return fail("gzip: cannot reset decoder");
        inMember_ = true;
        stream_.next_out = buffer.data();
        stream_.avail_out = buffer.size();
        const int rc = inflate(&stream_, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            return fail(std::string("gzip: ") + (stream_.msg ? stream_.msg : "invalid data"));
        if (rc == Z_STREAM_END) inMember_ = false;
        const std::size_t produced = buffer.size() - stream_.avail_out;
        if (produced > 0 && !output({reinterpret_cast<const char*>(buffer.data()), produced})) return {};
    }
    return {};
}

Result<> GzipDecoder::finish() const {
    if (inMember_) return fail("unexpected EOF");
    return {};
}

}  // namespace zorvik
