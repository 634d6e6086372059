#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "http/byte_range.hpp"
#include "http/response_head.hpp"
#include "http/system_trust_store.hpp"
#include "settings/settings.hpp"

namespace zorvik {

// What one request of a chain came to: a redirect, the final response, or a failure.
struct RequestRecord {
    enum class Connection { New, Reused };
    // The HTTP version the response came in; None when no head arrived.
    enum class Protocol { None, Http1, Http2 };

    std::string url;
    long status = 0;         // the response's status code; 0 when no head arrived
    std::int64_t bytes = 0;  // of the body as it came, before any decoding
    std::chrono::milliseconds duration{};
    Connection connection = Connection::New;
    Protocol protocol = Protocol::None;
};

// Sees each request once it has ended, on the thread that called get.
using RequestObserver = std::function<void(const RequestRecord&)>;

// Time limits, trust and the observer of an UpdateClient. The defaults are the shipped program's.
struct UpdateClientOptions {
    // Name resolution and TCP connection together, per connection.
    std::chrono::milliseconds connectTimeout{10'000};
    std::chrono::milliseconds tlsHandshakeTimeout{10'000};
    // From sending a request to the end of its response headers.
    std::chrono::milliseconds responseHeaderTimeout{10'000};
    // One whole request: set-up, every redirect and the whole body.
    std::chrono::milliseconds overallTimeout{600'000};
    // A kept-alive connection idle for longer is not reused but closed.
    std::chrono::seconds idleConnectionTimeout{10};
    // CA certificates (DER) trusted beside the CA files that libcurl loads: by default the
    // system's that those files lack (none on Linux).
    std::vector<std::string> trustAnchors = systemTrustAnchors();
    // One more CA certificate (PEM) trusted beside the system's store; empty for none.
    std::string extraCaFile = settings::extraCaFile;
    // Told of every request; none by default.
    RequestObserver onRequest;
    // Offers HTTP/2 beside HTTP/1.1 in the TLS handshake, and sends concurrent requests to a host
    // that takes it over one connection; else HTTP/1.1 alone, and no protocol offered.
    bool offerHttp2 = false;
};

// What the final response of a request says of its body, before the body.
struct BodyStart {
    long status = 0;
    // -1 when unknown.
    std::int64_t announcedLength = -1;
    // The Content-Range of a body as sent: none for a body decoded from gzip, whose range would
    // count the coded bytes.
    std::optional<ContentRange> range;
};

// Takes one response body as it arrives, already decoded from gzip, on the client's own thread
// while get waits (an empty body may begin on get's thread), never after get has returned.
class BodyReceiver {
public:
    enum class Next { Continue, Stop };

    // Once per request, before any bytes.
    virtual void begin(const BodyStart& start) = 0;
    // Chunks of at most 32,768 bytes; Stop leaves the rest of the body unread.
    virtual Next receive(std::string_view bytes) = 0;

protected:
    ~BodyReceiver() = default;
};

// The HTTP client: GET only, http and https URLs only, HTTP/1.1 over TCP or TLS (HTTP/2 too when
// the options offer it), redirects followed, gzip offered and decoded, no proxy, no cookies, idle
// connections kept alive and shared by every request. Safe to use from several threads at once:
// the requests overlap, in one libcurl multi handle driven by a thread of the client's own, over
// at most 6 connections per host; further ones wait for a connection, and each request's time
// limits count only from when it leaves that wait.
class UpdateClient {
public:
    // The client's thread starts with its first request, so that a process forked after making
    // the client but before using it has one.
    explicit UpdateClient(UpdateClientOptions options = {});
    // Stops and joins the thread; no get may be running.
    ~UpdateClient();
    UpdateClient(const UpdateClient&) = delete;
    UpdateClient& operator=(const UpdateClient&) = delete;

    // Fetches the URL into the receiver. A response with status 301, 302, 303, 307 or 308 and a
    // Location is followed, up to 10 requests in all; any other response's body is the content.
    // Fails as a network failure when the request or the connection fails ("GET url: cause"),
    // and without asking when the URL or a redirect's target is not http or https
    // ("GET that-url: unsupported protocol scheme"); a body shorter than announced fails with
    // "unexpected EOF" and a corrupt gzip body with the decoder's text, neither a network
    // failure, nor is "GET url: cannot set what: reason", when libcurl refuses an option that
    // security rests on. A receiver that stops early makes this succeed. From an offset above 0
    // the request asks for the rest of the resource from there ("Range: bytes=FROM-"); what
    // the server answers is the receiver's to judge.
    Result<> get(const std::string& url, BodyReceiver& receiver, std::int64_t from = 0);
    // The same for the range's bytes alone ("Range: bytes=FIRST-LAST"; the range not empty),
    // asked for as stored, without offering gzip: a coded answer's range would count the coded
    // bytes.
    Result<> get(const std::string& url, BodyReceiver& receiver, ByteRange range);

    const UpdateClientOptions& options() const { return options_; }
    // How many requests to one host are worth making at once: one per connection over HTTP/1.1,
    // more when they may share one HTTP/2 connection. Requests beyond a host's connections wait
    // for one, without their limits running.
    std::size_t parallelRequests() const;
    // A client with the same options that offers HTTP/2: this one if it does, else one made on
    // first use and owned by this one.
    UpdateClient& offeringHttp2();

    struct Shared;

private:
    Result<> fetch(const std::string& url, BodyReceiver& receiver, const std::string& range, ContentCoding offered);

    UpdateClientOptions options_;
    std::unique_ptr<Shared> shared_;
    std::once_flag http2Made_;
    std::unique_ptr<UpdateClient> http2_;
};

// Fails, as get would, for a URL whose scheme is not http or https (in any letter case) or
// that has none: "GET url: unsupported protocol scheme", a network failure.
Result<> checkScheme(const std::string& url);

// The process-wide client with the built-in settings.
UpdateClient& sharedUpdateClient();

}  // namespace zorvik
