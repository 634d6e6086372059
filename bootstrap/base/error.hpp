#pragma once

#include <expected>
#include <string>
#include <utility>

namespace zorvik {

// The one failure value of the program: a text, and whether it arose in the network.
// Failures are set where they happen and forwarded unchanged up to the work function.
struct Error {
    // Unavailable: the server answered, but only that it cannot serve now (a 5xx or 429 status
    // for a signature). The player is told of it as of any unexpected failure; a start that
    // could run without the server takes it for the network's.
    enum class Kind { Unexpected, Network, Unavailable };

    Kind kind = Kind::Unexpected;
    std::string text;

    bool isNetwork() const { return kind == Kind::Network; }
    // The server could not be had: the network failed, or the server said it cannot serve.
    bool isUnreachable() const { return kind != Kind::Unexpected; }
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) {
    return std::unexpected(Error{Error::Kind::Unexpected, std::move(text)});
}

inline std::unexpected<Error> networkFail(std::string text) {
    return std::unexpected(Error{Error::Kind::Network, std::move(text)});
}

inline std::unexpected<Error> unavailableFail(std::string text) {
    return std::unexpected(Error{Error::Kind::Unavailable, std::move(text)});
}

// A stream that ends inside something it has begun (a body, a compressed member or frame, a tar
// entry, an OpenPGP packet); the readers of every format say it alike.
inline std::unexpected<Error> unexpectedEof() { return fail("unexpected EOF"); }

// A system's message in the lower-case form of our texts: the first letter lowered unless its
// word holds other capitals, as an acronym or a name does ("No such file" -> "no such file";
// "SSL certificate" and "OpenSSL/3.0: error" stay).
std::string lowerFirst(std::string text);

// The system's reason for errno, in the lower-case form used inside failure texts and worded
// alike on every system ("permission denied", "no such file or directory").
std::string systemReason(int errnum);

// A file-system failure: operation, path and the system's reason, as in
// "mkdir /a/b: permission denied".
std::unexpected<Error> systemFail(std::string_view operation, std::string_view path, int errnum);

namespace detail {
template <class T>
T take(Result<T>& result) {
    return std::move(*result);
}
inline void take(Result<>&) {}
}  // namespace detail

}  // namespace zorvik

// Returns the failure of a Result-valued expression from the enclosing function, or yields its
// value. GCC 12's std::expected lacks and_then/transform, so this forwards instead.
#define TRY(expr)                                                                           \
    __extension__({                                                                         \
        auto tryResult_ = (expr);                                                           \
        if (!tryResult_.has_value()) return std::unexpected(std::move(tryResult_.error())); \
        ::zorvik::detail::take(tryResult_);                                                 \
    })
