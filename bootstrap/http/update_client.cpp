#include "http/update_client.hpp"

#include <curl/curl.h>

#include <array>
#include <mutex>

#include "base/quote.hpp"
#include "base/text.hpp"
#include "http/classify_failure.hpp"
#include "http/configure_request.hpp"
#include "http/curl_handles.hpp"
#include "http/open_sockets.hpp"
#include "http/redirect_target.hpp"
#include "http/transfer.hpp"
#include "http/transfer_loop.hpp"
#include "http/trust_anchors.hpp"

namespace zorvik {
namespace {

// A redirect chain holds at most this many requests.
constexpr long maxRequestsPerChain = 10;

// Requests worth having open at once on one HTTP/2 connection: enough for a release's signatures,
// or its payloads, to be asked for in one round trip, and well below the streams servers take.
constexpr std::size_t multiplexedRequests = 32;

// A request refused a stale kept-alive connection was never sent, so it is made again on a new
// connection, which no stale bytes can wait on: two attempts at the most.
constexpr int maxAttemptsPerRequest = 2;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

enum class Connection { MayReuse, New };

CURLcode attempt(TransferLoop& loop, Transfer& transfer, Connection connection) {
    transfer.startRequest();
    curl_easy_setopt(transfer.curl, CURLOPT_FRESH_CONNECT, connection == Connection::New ? 1L : 0L);
    return loop.run(transfer);
}

// Makes one request of a chain.
CURLcode perform(TransferLoop& loop, Transfer& transfer) {
    CURLcode rc = CURLE_OK;
    for (int number = 1; number <= maxAttemptsPerRequest; ++number) {
        rc = attempt(loop, transfer, number == 1 ? Connection::MayReuse : Connection::New);
        if (!transfer.staleConnection) break;
    }
    return rc;
}

// The outcome of a chain's last request.
Result<> outcome(CURLcode rc, Transfer& transfer, const std::string& url) {
    if (rc == CURLE_OK) transfer.startBody();  // an empty body begins only now
    if (const auto& failure = transfer.body.failure()) return std::unexpected(*failure);
    if (transfer.body.stopped()) return {};
    if (rc == CURLE_OK) return transfer.body.finish();
    return classifyFailure(rc, transfer.clock.phase(), transfer.failureText(), url);
}

}  // namespace

// libcurl would guess "http" for a URL without a scheme and serve several other schemes.
Result<> checkScheme(const std::string& url) {
    if (startsWithNoCase(url, "http:") || startsWithNoCase(url, "https:")) return {};
    return networkFail("GET " + escapedControls(url) + ": unsupported protocol scheme");
}

// What every request shares beside the loop's connections and name cache: the TLS sessions.
struct UpdateClient::Shared {
    // Before the loop, whose clean-up closes the last connections.
    OpenSockets sockets;
    // Requests join and leave the share on their callers' threads.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    CurlShare share{curl_share_init()};
    // A request carries only the headers set here: an empty value removes one that libcurl adds.
    CurlList headers{curl_slist_append(nullptr, "Accept:")};
    TrustAnchors anchors;
    TransferLoop loop;

    explicit Shared(const std::vector<std::string>& trustAnchors) : anchors(trustAnchors) {
        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share.get(), CURLSHOPT_USERDATA, this);
        curl_share_setopt(
            share.get(), CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void* self) {
                static_cast<Shared*>(self)->locks[data].lock();
            });
        curl_share_setopt(
            share.get(), CURLSHOPT_UNLOCKFUNC,
            +[](CURL*, curl_lock_data data, void* self) { static_cast<Shared*>(self)->locks[data].unlock(); });
    }
};

UpdateClient::UpdateClient(UpdateClientOptions options) : options_(std::move(options)) {
    initCurlOnce();
    shared_ = std::make_unique<Shared>(options_.trustAnchors);
}

UpdateClient::~UpdateClient() = default;

std::size_t UpdateClient::parallelRequests() const {
    return options_.offerHttp2 ? multiplexedRequests : TransferLoop::maxHostConnections;
}

UpdateClient& UpdateClient::offeringHttp2() {
    if (options_.offerHttp2) return *this;
    std::call_once(http2Made_, [this] {
        UpdateClientOptions options = options_;
        options.offerHttp2 = true;
        http2_ = std::make_unique<UpdateClient>(std::move(options));
    });
    return *http2_;
}

Result<> UpdateClient::get(const std::string& url, BodyReceiver& receiver, std::int64_t from) {
    return fetch(url, receiver, from > 0 ? std::to_string(from) + "-" : "", ContentCoding::Gzip);
}

Result<> UpdateClient::get(const std::string& url, BodyReceiver& receiver, ByteRange range) {
    const std::string span = std::to_string(range.offset) + "-" + std::to_string(range.end() - 1);
    return fetch(url, receiver, span, ContentCoding::Identity);
}

// Fetches with the range ("FIRST-LAST" or "FIRST-"; empty for none), offering the coding.
Result<> UpdateClient::fetch(const std::string& url, BodyReceiver& receiver, const std::string& range,
                             ContentCoding offered) {
    const CurlHandle handle{curl_easy_init()};
    if (!handle) return networkFail("GET " + escapedControls(url) + ": cannot create request");
    CURL* const curl = handle.get();
    Transfer transfer(curl, shared_->sockets, shared_->anchors, options_, receiver);
    TRY(configureRequest(curl, shared_->share.get(), shared_->headers.get(), transfer, url));
    // libcurl keeps its own copy of the range.
    if (!range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    if (offered == ContentCoding::Identity) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, nullptr);
    // Redirects are followed here, one request at a time: libcurl would follow any 3xx status.
    std::string target = url;
    for (long request = 1;; ++request) {
        TRY(checkScheme(target));
        curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
        const CURLcode rc = perform(shared_->loop, transfer);
        if (options_.onRequest) options_.onRequest(transfer.record(target));
        if (rc != CURLE_OK || !transfer.redirected) return outcome(rc, transfer, url);
        if (request == maxRequestsPerChain)
            return networkFail("GET " + escapedControls(url) + ": stopped after " +
                               std::to_string(maxRequestsPerChain) + " redirects");
        target = TRY(redirectTarget(target, transfer.head.location()));
    }
}

UpdateClient& sharedUpdateClient() {
    static UpdateClient client;
    return client;
}

}  // namespace zorvik
