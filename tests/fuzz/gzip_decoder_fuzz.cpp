// The gzip decoding of HTTP bodies, fed the input whole and again one byte at a time: both must
// give the same outcome and, unless it is a failure, the same bytes, however the body arrives.
#include <algorithm>
#include <string>

#include "fuzz_target.hpp"
#include "http/gzip_decoder.hpp"

namespace {

using namespace zorvik;

// A decoding stops, as a full download would, once this much came out.
constexpr std::size_t maxDecoded = 16 << 20;

struct Decoded {
    std::string bytes;
    std::string failure;
    bool operator==(const Decoded&) const = default;
};

Decoded decode(std::string_view coded, std::size_t pieceSize) {
    Decoded decoded;
    Result<GzipDecoder> decoder = GzipDecoder::create();
    test::fuzzCheck(decoder.has_value(), "the decoder can be set up");
    const auto take = [&](std::string_view plain) {
        test::fuzzCheck(plain.size() <= 32'768, "decoded pieces are at most 32,768 bytes");
        decoded.bytes.append(plain.substr(0, maxDecoded - decoded.bytes.size()));
        return decoded.bytes.size() < maxDecoded;
    };
    for (std::size_t at = 0; at < coded.size() && decoded.bytes.size() < maxDecoded; at += pieceSize) {
        if (const Result<> fed = decoder->feed(coded.substr(at, pieceSize), take); !fed) {
            decoded.failure = fed.error().text;
            return decoded;
        }
    }
    if (decoded.bytes.size() < maxDecoded) {
        if (const Result<> finished = decoder->finish(); !finished) decoded.failure = finished.error().text;
    }
    return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = test::fuzzInput(data, size);
    const Decoded whole = decode(input, input.size() + 1), byByte = decode(input, 1);
    test::fuzzCheck(whole.failure == byByte.failure, "the outcome does not depend on how the body arrives");
    // Bytes decoded just before a failure may stay undelivered; the failure discards them anyway.
    const auto [shorter, longer] =
        std::minmax(whole.bytes, byByte.bytes, [](const auto& a, const auto& b) { return a.size() < b.size(); });
    test::fuzzCheck(longer.starts_with(shorter) && (!whole.failure.empty() || whole.bytes == byByte.bytes),
                    "the bytes do not depend on how the body arrives");
    return 0;
}
