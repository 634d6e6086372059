#pragma once

#include <zlib.h>

#include <functional>
#include <string_view>

#include "base/error.hpp"

namespace zorvik {

// Streams a gzip-coded body (one or more members) into plain bytes.
class GzipDecoder {
public:
    // Returns false to stop decoding.
    using Output = std::function<bool(std::string_view)>;

    GzipDecoder();
    ~GzipDecoder();
    GzipDecoder(const GzipDecoder&) = delete;
    GzipDecoder& operator=(const GzipDecoder&) = delete;

    // Decodes the bytes into output chunks of at most 32,768 bytes. Fails with
    // "gzip: <reason>" on corrupt data; false from the output ends decoding early with success.
    Result<> feed(std::string_view coded, const Output& output);
    // After the last bytes: "unexpected EOF" when the stream was cut inside a member.
    Result<> finish() const;

private:
    z_stream stream_{};
    bool inMember_ = false;
};

}  // namespace zorvik
