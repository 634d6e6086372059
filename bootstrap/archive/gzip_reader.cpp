#include "archive/gzip_reader.hpp"

namespace zorvik {

namespace {
constexpr int gzipOnlyWindowBits = 16 + MAX_WBITS;
}

GzipReader::GzipReader(ByteReader& input) : input_(input) {}

GzipReader::~GzipReader() { inflateEnd(&stream_); }

Result<std::unique_ptr<GzipReader>> GzipReader::open(ByteReader& input) {
    std::unique_ptr<GzipReader> reader(new GzipReader(input));
    z_stream& stream = reader->stream_;
    if (inflateInit2(&stream, gzipOnlyWindowBits) != Z_OK) return fail("gzip: out of memory");
    gz_header header{};
    inflateGetHeader(&stream, &header);
    // Z_BLOCK with no room for output stops right after the header.
    unsigned char noOutput = 0;
    while (header.done == 0) {
        if (stream.avail_in == 0 && TRY(reader->refill()) == 0) return fail("unexpected EOF");
        stream.next_out = &noOutput;
        stream.avail_out = 0;
        const int code = inflate(&stream, Z_BLOCK);
        if (code != Z_OK && code != Z_BUF_ERROR) return reader->zlibFail(code);
    }
    return reader;
}

Result<size_t> GzipReader::read(char* data, size_t size) {
    if (size == 0) return 0;
    stream_.next_out = reinterpret_cast<unsigned char*>(data);
    stream_.avail_out = static_cast<uInt>(size);
    while (stream_.avail_out == size) {
        // A full output buffer may leave decoded bytes inside zlib: drain them first.
        if (stream_.avail_in == 0 && !outputPending_ && TRY(refill()) == 0) {
            if (memberEnded_) return 0;
            return fail("unexpected EOF");
        }
        if (memberEnded_) {
            inflateReset(&stream_);
            memberEnded_ = false;
        }
        const int code = inflate(&stream_, Z_NO_FLUSH);
        outputPending_ = stream_.avail_out == 0 && code != Z_STREAM_END;
        if (code == Z_STREAM_END) memberEnded_ = true;
        else if (code != Z_OK && code != Z_BUF_ERROR) return zlibFail(code);
    }
    return size - stream_.avail_out;
}

Result<size_t> GzipReader::refill() {
    const size_t count = TRY(input_.read(reinterpret_cast<char*>(inputBuffer_.data()), inputBuffer_.size()));
    stream_.next_in = inputBuffer_.data();
    stream_.avail_in = static_cast<uInt>(count);
    return count;
}

std::unexpected<Error> GzipReader::zlibFail(int code) const {
    if (stream_.msg) return fail(std::string("gzip: ") + stream_.msg);
    return fail("gzip: " + std::string(zError(code)));
}

}  // namespace zorvik
