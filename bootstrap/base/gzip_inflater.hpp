#pragma once

#include <zlib.h>

#include <memory>
#include <string_view>

#include "base/error.hpp"

namespace zorvik {

// zlib's inflate over gzip framing only, taking members back to back as gzip writes them when
// appending. The one decompression loop of the program: callers hand it input and output room,
// it starts every member and knows whether the input stopped inside one.
class GzipInflater {
public:
    // Fails with zlib's reason when the decoder cannot be set up.
    static Result<std::unique_ptr<GzipInflater>> create();
    ~GzipInflater();
    GzipInflater(const GzipInflater&) = delete;
    GzipInflater& operator=(const GzipInflater&) = delete;

    // The next input; it must stay in place until inputLeft() is 0.
    void setInput(std::string_view bytes);
    size_t inputLeft() const { return stream_.avail_in; }

    // Decodes into data, at most size bytes, and returns the count, which is 0 when more input is
    // needed. Fails with zlib's reason ("incorrect header check") for damaged data.
    Result<size_t> inflate(char* data, size_t size);
    // Decodes as much of the first member's header as the input holds, without any content;
    // true once the header is whole. Fails as inflate does.
    Result<bool> inflateHeader();

    // True when the last inflate filled its room: more may come without more input.
    bool outputPending() const { return outputPending_; }
    // True when a member has begun and not ended: input that stops here was cut.
    bool inMember() const { return state_ == State::Inside; }
    // True when at least one member ended and no other has begun.
    bool complete() const { return state_ == State::Between; }

private:
    enum class State { BeforeFirst, Inside, Between };

    GzipInflater() = default;
    Result<size_t> step(unsigned char* data, size_t size, int flush);

    z_stream stream_{};
    gz_header header_{};
    State state_ = State::BeforeFirst;
    bool outputPending_ = false;
};

// An inflater's failure as the stream readers report it: "gzip: <zlib's reason>".
inline std::unexpected<Error> gzipFail(const Error& inflaterFailure) { return fail("gzip: " + inflaterFailure.text); }

}  // namespace zorvik
