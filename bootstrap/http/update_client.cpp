#include "http/update_client.hpp"

#include <curl/curl.h>

#include <algorithm>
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
#include "http/trust_anchors.hpp"

namespace zorvik {
namespace {

using Clock = std::chrono::steady_clock;

// A redirect chain holds at most this many requests.
constexpr long maxRequestsPerChain = 10;

// A request refused a stale kept-alive connection was never sent, so it is made again on a new
// connection, which no stale bytes can wait on: two attempts at the most.
constexpr int maxAttemptsPerRequest = 2;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl's overall limit of one request: what is left of the chain's, at least 1 ms (0 would
// mean none).
long millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(1L, static_cast<long>(left.count()));
}

// What curl_easy_perform returns for a failure of libcurl's multi interface.
CURLcode failureOf(CURLMcode code) {
    return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
}

// Runs the multi handle's one transfer to its end, as curl_easy_perform would, but wakes when
// the phase's limit ends: curl_easy_perform looks only about once a second while nothing
// arrives, so a limit would end up to a second late.
CURLcode run(CURLM* multi, Transfer& transfer) {
    for (;;) {
        int running = 0;
        if (const CURLMcode rc = curl_multi_perform(multi, &running); rc != CURLM_OK) return failureOf(rc);
        int queued = 0;
        if (const CURLMsg* done = curl_multi_info_read(multi, &queued); done && done->msg == CURLMSG_DONE)
            return done->data.result;
        if (auto cause = transfer.clock.expired()) {
            transfer.timeoutCause = std::move(*cause);
            return CURLE_OPERATION_TIMEDOUT;
        }
        if (const CURLMcode rc = curl_multi_poll(multi, nullptr, 0, transfer.clock.millisecondsToCheck(), nullptr);
            rc != CURLM_OK)
            return failureOf(rc);
    }
}

enum class Connection { MayReuse, New };

CURLcode attempt(CURLM* multi, CURL* curl, Transfer& transfer, Clock::time_point deadline, Connection connection) {
    transfer.startRequest();
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, connection == Connection::New ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, millisecondsUntil(deadline));
    if (const CURLMcode added = curl_multi_add_handle(multi, curl); added != CURLM_OK) return failureOf(added);
    const CURLcode rc = run(multi, transfer);
    curl_multi_remove_handle(multi, curl);  // closes the connection of a transfer cut short
    return rc;
}

// Makes one request of a chain.
CURLcode perform(CURLM* multi, CURL* curl, Transfer& transfer, Clock::time_point deadline) {
    CURLcode rc = CURLE_OK;
    for (int number = 1; number <= maxAttemptsPerRequest; ++number) {
        rc = attempt(multi, curl, transfer, deadline, number == 1 ? Connection::MayReuse : Connection::New);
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

// The connection pool, name cache and TLS sessions that every request shares.
struct UpdateClient::Shared {
    // Both before the share, whose clean-up closes the last connections under its locks.
    OpenSockets sockets;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    CurlShare share{curl_share_init()};
    // A request carries only the headers set here: an empty value removes one that libcurl adds.
    CurlList headers{curl_slist_append(nullptr, "Accept:")};
    TrustAnchors anchors;

    explicit Shared(const std::vector<std::string>& trustAnchors) : anchors(trustAnchors) {
        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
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

Result<> UpdateClient::get(const std::string& url, BodyReceiver& receiver, std::int64_t from) {
    const CurlHandle handle{curl_easy_init()};
    const CurlMulti multi{curl_multi_init()};
    if (!handle || !multi) return networkFail("GET " + escapedControls(url) + ": cannot create request");
    CURL* const curl = handle.get();
    Transfer transfer(curl, shared_->sockets, shared_->anchors, options_, receiver);
    TRY(configureRequest(curl, shared_->share.get(), shared_->headers.get(), transfer, url));
    // libcurl keeps its own copy of the range.
    if (from > 0) curl_easy_setopt(curl, CURLOPT_RANGE, (std::to_string(from) + "-").c_str());
    // Redirects are followed here, one request at a time: libcurl would follow any 3xx status.
    const auto deadline = Clock::now() + options_.overallTimeout;
    std::string target = url;
    for (long request = 1;; ++request) {
        TRY(checkScheme(target));
        curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
        const CURLcode rc = perform(multi.get(), curl, transfer, deadline);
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
