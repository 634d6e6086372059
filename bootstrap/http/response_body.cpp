/*
 * Passes a response body to its receiver, through the gzip decoder when the head names that
 * coding. start picks the way, deliver takes the bytes as they come, and finish tells whether a
 * gzip stream was complete.
 */
#include "http/response_body.hpp"

namespace zorvik {
namespace {

// The receiver takes the body in pieces of at most this many bytes, however much libcurl hands
// over at once.
constexpr std::size_t readChunk = 32'768;

}  // namespace

void ResponseBody::start(const ResponseHead& head, std::int64_t framedLength) {
    started_ = true;
    if (head.coding() == ContentCoding::Gzip) {
        if (auto decoder = GzipDecoder::create()) gzip_.emplace(std::move(*decoder));
        else failure_ = std::move(decoder.error());
        // The framed length counts coded bytes, so it would be wrong for the plain ones.
        receiver_.begin({.status = head.status()});
        return;
    }
    receiver_.begin({.status = head.status(), .announcedLength = framedLength, .range = head.range()});
}

bool ResponseBody::deliver(std::string_view bytes) {
    if (failure_) return false;
    if (!gzip_) return pass(bytes);
    auto decoded = gzip_->feed(bytes, [this](std::string_view plain) { return pass(plain); });
    if (!decoded) {
        failure_ = std::move(decoded.error());
        return false;
    }
    // feed also succeeds when the receiver stopped, so only stopped_ tells the two apart.
    return !stopped_;
}

bool ResponseBody::pass(std::string_view bytes) {
    while (!bytes.empty() && !stopped_) {
        // 70,000 bytes arrive as 32,768, 32,768 and 4,464.
        const auto piece = bytes.substr(0, readChunk);
        stopped_ = receiver_.receive(piece) == BodyReceiver::Next::Stop;
        bytes.remove_prefix(piece.size());
    }
    return !stopped_;
}

Result<> ResponseBody::finish() const {
    if (gzip_) return gzip_->finish();
    return {};
}

}  // namespace zorvik
