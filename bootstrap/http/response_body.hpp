#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "http/gzip_decoder.hpp"
#include "http/response_head.hpp"
#include "http/update_client.hpp"

namespace zorvik {

// The body of a request's final response on its way to the receiver, in pieces of at most 32,768
// bytes. A gzip-coded body is decoded here: libcurl would take a cut gzip stream for a whole one.
class ResponseBody {
public:
    explicit ResponseBody(BodyReceiver& receiver) : receiver_(receiver) {}

    bool started() const { return started_; }
    // Once, before any bytes: tells the receiver the head's status and range and the length that
    // libcurl frames the body by (-1 when unknown), unknown too when the body is decoded.
    void start(const ResponseHead& head, std::int64_t framedLength);
    // Returns false to abort the transfer: the receiver stopped, or the body failed.
    bool deliver(std::string_view bytes);

    bool stopped() const { return stopped_; }
    // The decoder's failure ("gzip: reason"), once the body has failed.
    const std::optional<Error>& failure() const { return failure_; }
    // After the last bytes: "unexpected EOF" when a gzip stream was cut inside a member.
    Result<> finish() const;

private:
    bool pass(std::string_view bytes);

    BodyReceiver& receiver_;
    bool started_ = false;
    bool stopped_ = false;
    std::optional<GzipDecoder> gzip_;
    std::optional<Error> failure_;
};

}  // namespace zorvik
