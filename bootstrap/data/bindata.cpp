#include "data/bindata.hpp"

#include <zlib.h>

#include <algorithm>
#include <memory>

#include "base/quote.hpp"

namespace zorvik::data {
namespace {

// Accept gzip framing only: neither a zlib wrapper nor raw deflate.
constexpr int gzipWindowBits = 15 + 16;
constexpr std::size_t outputChunk = 256 << 10;

struct InflateEnd {
    void operator()(z_stream* stream) const { inflateEnd(stream); }
};

std::unexpected<Error> readFail(std::string_view name, std::string_view reason) {
    return fail("Read " + quoted(name) + ": " + std::string(reason));
}

}  // namespace

const std::map<std::string, AssetReader, std::less<>> _bindata = {
    {"icon.png", icon_png},
};

Result<std::string> Asset(std::string_view name) {
    std::string key(name);
    std::ranges::replace(key, '\\', '/');
    const auto found = _bindata.find(key);
    if (found == _bindata.end()) return fail("Asset " + std::string(name) + " not found");
    return found->second();
}

Result<std::string> icon_png() { return bindata_read(_icon_png, "icon.png"); }

Result<std::string> bindata_read(std::string_view data, std::string_view name) {
    z_stream stream{};
    if (inflateInit2(&stream, gzipWindowBits) != Z_OK) return readFail(name, zError(Z_MEM_ERROR));
    const std::unique_ptr<z_stream, InflateEnd> closeAtEnd(&stream);
    stream.next_in = reinterpret_cast<const Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());

    std::string out;
    int status = Z_OK;
    while (status == Z_OK) {
        const std::size_t done = out.size();
        out.resize(done + outputChunk);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + done);
        stream.avail_out = outputChunk;
        status = inflate(&stream, Z_NO_FLUSH);
        out.resize(done + outputChunk - stream.avail_out);
        // A gzip stream may hold further members; each is read with its own header and trailer.
        if (status == Z_STREAM_END && stream.avail_in > 0) status = inflateReset(&stream);
    }
    // With room left for output, a buffer error means the input ran out.
    if (status == Z_BUF_ERROR) return readFail(name, "unexpected end of stream");
    if (status != Z_STREAM_END) return readFail(name, stream.msg ? stream.msg : zError(status));
    return out;
}

}  // namespace zorvik::data
