#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/error.hpp"
#include "base/gzip_inflater.hpp"

namespace zorvik {

// Streams a gzip-coded body (one or more members) into plain bytes.
class GzipDecoder {
public:
    // Returns false to stop decoding.
    using Output = std::function<bool(std::string_view)>;

    // Fails with "gzip: <reason>" when the decoder cannot be set up.
    static Result<GzipDecoder> create();

    // Decodes the bytes into output chunks of at most 32,768 bytes. Fails with
    // "gzip: <reason>" on corrupt data; false from the output ends decoding early with success.
    Result<> feed(std::string_view coded, const Output& output);
    // After the last bytes: "unexpected EOF" when the stream was cut inside a member.
    Result<> finish() const;

private:
    explicit GzipDecoder(std::unique_ptr<GzipInflater> inflater) : inflater_(std::move(inflater)) {}

    std::unique_ptr<GzipInflater> inflater_;
};

}  // namespace zorvik
