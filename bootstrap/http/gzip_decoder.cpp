/*
 * Turns the gzip-coded pieces of a body into plain bytes for a callback. One inflater lives across
 * the calls of feed, so a piece may end anywhere in the stream; finish, called after the last one,
 * tells whether that was inside a member.
 */
#include "http/gzip_decoder.hpp"

#include <array>

namespace zorvik {
namespace {
constexpr std::size_t outputChunk = 32'768;
}  // namespace

Result<GzipDecoder> GzipDecoder::create() {
    auto inflater = GzipInflater::create();
    if (!inflater) return gzipFail(inflater.error());
    return GzipDecoder(std::move(*inflater));
}

Result<> GzipDecoder::feed(std::string_view coded, const Output& output) {
    std::array<char, outputChunk> buffer;
    inflater_->setInput(coded);
    while (inflater_->inputLeft() > 0 || inflater_->outputPending()) {
        const auto produced = inflater_->inflate(buffer.data(), buffer.size());
        if (!produced) return gzipFail(produced.error());
        // A step may take input and yield nothing yet; the callback sees no empty chunks.
        if (*produced > 0 && !output({buffer.data(), *produced})) return {};
    }
    return {};
}

Result<> GzipDecoder::finish() const {
    if (inflater_->inMember()) return unexpectedEof();
    return {};
}

}  // namespace zorvik
