#include "http/update_client.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <strings.h>
#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <optional>

#include "base/text.hpp"
#include "http/curl_handles.hpp"
#include "http/gzip_decoder.hpp"
#include "http/open_sockets.hpp"
#include "http/trust_anchors.hpp"

namespace zorvik {
namespace {

using Clock = std::chrono::steady_clock;

// A redirect chain holds at most this many requests.
constexpr long maxRequestsPerChain = 10;
// libcurl receives into a buffer this large (fewer system calls on fast links); the receiver
// still takes the body in pieces of at most readChunk bytes.
constexpr long receiveBuffer = 256 * 1024;
constexpr std::size_t readChunk = 32'768;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int transferIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

bool isFollowedRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// An interim response: another head follows in the same request.
bool isInformational(long status) { return status >= 100 && status < 200; }

// The URL a Location value leads to from the URL that answered with it, resolved and escaped as
// libcurl resolves the redirects it follows itself. Fails as a network failure naming the
// Location when it makes no URL.
Result<std::string> redirectTarget(const std::string& from, const std::string& location) {
    const CurlUrl parsed{curl_url()};
    if (!parsed) return networkFail("GET " + location + ": out of memory");
    char* target = nullptr;
    CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, from.c_str(), 0);
    if (rc == CURLUE_OK)
        rc = curl_url_set(parsed.get(), CURLUPART_URL, location.c_str(),
                          CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME);
    if (rc == CURLUE_OK) rc = curl_url_get(parsed.get(), CURLUPART_URL, &target, 0);
    if (rc != CURLUE_OK) return networkFail("GET " + location + ": " + lowerFirst(curl_url_strerror(rc)));
    std::string text = target;
    curl_free(target);
    return text;
}

// Where one request stands; libcurl has no separate limits for the TLS handshake and the
// response headers, so each phase's clock is kept here and checked between libcurl's steps.
enum class Phase { SetUp, Handshake, AwaitingHeaders, Body };

struct PhaseLimit {
    std::chrono::milliseconds length;
    const char* expiry;  // the failure's text
};

// The state of one request across its redirect chain. libcurl makes one request of the chain at a
// time; only the last response's body reaches the receiver.
struct Transfer {
    CURL* curl;
    OpenSockets& sockets;
    const TrustAnchors& anchors;
    const UpdateClientOptions& options;
    BodyReceiver& receiver;

    Phase phase = Phase::SetUp;
    Clock::time_point phaseStart = Clock::now();
    std::string timeoutCause;
    // libcurl's text of the failure of the latest attempt, if it gave one.
    char errorText[CURL_ERROR_SIZE] = "";

    // The response being received; reset by each status line.
    bool atStatusLine = true;
    long status = 0;
    std::string location;
    bool gzipCoded = false;
    // Its head ended as a redirect to follow.
    bool redirected = false;
    // It opened a connection of its own; else it reuses a kept-alive one.
    bool newConnection = false;
    // It was not sent: the kept-alive connection it would reuse holds bytes no request asked for.
    bool staleConnection = false;

    bool bodyStarted = false;
    bool stopped = false;
    std::optional<GzipDecoder> gzip;
    std::optional<Error> bodyFailure;

    void enter(Phase next) {
        phase = next;
        phaseStart = Clock::now();
    }

    // Each request of the chain sets up (or reuses) its connection and waits for its own head.
    void startRequest() {
        enter(Phase::SetUp);
        atStatusLine = true;
        redirected = newConnection = staleConnection = false;
        errorText[0] = '\0';  // libcurl keeps the text of an attempt that it aborted
    }

    // At the end of a response's head: a redirect to follow has its body dropped, any other
    // response's body is the content.
    void endHead() {
        redirected = isFollowedRedirect(status) && !location.empty();
        if (redirected) enter(Phase::Body);
        else startBody();
    }

    void startBody() {
        if (bodyStarted) return;
        bodyStarted = true;
        enter(Phase::Body);
        if (gzipCoded) {
            if (auto decoder = GzipDecoder::create()) gzip.emplace(std::move(*decoder));
            else bodyFailure = std::move(decoder.error());
        }
        // The length libcurl is about to read, as it framed the body: none after a bodyless
        // status, unknown for a chunked body; decoding gzip makes it unknown too.
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        receiver.begin(gzipCoded ? -1 : length);
    }

    // Returns false to abort the transfer.
    bool deliver(std::string_view bytes) {
        if (bodyFailure) return false;
        if (!gzip) return pass(bytes);
        auto decoded = gzip->feed(bytes, [this](std::string_view plain) { return pass(plain); });
        if (!decoded) {
            bodyFailure = std::move(decoded.error());
            return false;
        }
        return !stopped;
    }

    bool pass(std::string_view bytes) {
        while (!bytes.empty() && !stopped) {
            const auto piece = bytes.substr(0, readChunk);
            stopped = receiver.receive(piece) == BodyReceiver::Next::Stop;
            bytes.remove_prefix(piece.size());
        }
        return !stopped;
    }

    // None for the body, which only the overall limit covers.
    std::optional<PhaseLimit> phaseLimit() const {
        switch (phase) {
            case Phase::SetUp:
                return PhaseLimit{options.connectTimeout, "connection set-up timed out"};
            case Phase::Handshake:
                return PhaseLimit{options.tlsHandshakeTimeout, "tls handshake timed out"};
            case Phase::AwaitingHeaders:
                return PhaseLimit{options.responseHeaderTimeout, "timeout awaiting response headers"};
            case Phase::Body:
                break;
        }
        return std::nullopt;
    }

    std::optional<std::string> expiredPhase() const {
        const auto limit = phaseLimit();
        if (!limit || Clock::now() - phaseStart <= limit->length) return std::nullopt;
        return limit->expiry;
    }

    // How long libcurl may wait for its sockets before the phase's limit is checked again: until
    // just past its end.
    int millisecondsToCheck() const {
        const auto limit = phaseLimit();
        if (!limit) return std::numeric_limits<int>::max();
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(phaseStart + limit->length - Clock::now());
        return static_cast<int>(std::clamp<std::int64_t>(left.count() + 1, 0, std::numeric_limits<int>::max()));
    }
};

// Reads each response head as libcurl frames it, so that the body it delivers is the one
// announced: the first line is the status line, a line that begins with CR or LF ends the head.
size_t onHeader(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::string_view line(data, size * count);
    if (transfer.bodyStarted) return line.size();  // the trailers of a chunked body
    if (transfer.atStatusLine) {
        transfer.atStatusLine = false;
        curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &transfer.status);
        transfer.location.clear();
        transfer.gzipCoded = false;
    } else if (line.starts_with('\r') || line.starts_with('\n')) {
        transfer.atStatusLine = true;
        if (!isInformational(transfer.status)) transfer.endHead();
    } else if (startsWithNoCase(line, "location:")) {
        if (transfer.location.empty()) transfer.location = trimmed(line.substr(9));
    } else if (startsWithNoCase(line, "content-encoding:")) {
        transfer.gzipCoded = strcasecmp(std::string(trimmed(line.substr(17))).c_str(), "gzip") == 0;
    }
    return line.size();
}

// Whatever libcurl delivers is the body of the response whose head it read last.
size_t onBody(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const size_t length = size * count;
    if (transfer.redirected) return length;  // no content
    transfer.startBody();
    return transfer.deliver({data, length}) ? length : 0;
}

// Whether TLS has already taken in bytes that no one has read.
bool tlsHoldsUnreadBytes(CURL* curl) {
    curl_tlssessioninfo* tls = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_TLS_SSL_PTR, &tls) != CURLE_OK || !tls ||
        tls->backend != CURLSSLBACKEND_OPENSSL || !tls->internals)
        return false;
    return SSL_has_pending(static_cast<const SSL*>(tls->internals)) != 0;
}

// Called once the connection is ready, just before the request goes out. A kept-alive connection
// on which bytes already wait would answer with them, so the request is not sent on it.
int onRequestReady(void* context, char* remoteIp, char* localIp, int remotePort, int localPort) {
    auto& transfer = *static_cast<Transfer*>(context);
    const auto end = [](const char* ip, int port) { return std::string(ip) + " " + std::to_string(port); };
    if (!transfer.newConnection &&
        (transfer.sockets.holdsUnreadBytes(end(localIp, localPort), end(remoteIp, remotePort)) ||
         tlsHoldsUnreadBytes(transfer.curl))) {
        transfer.staleConnection = true;
        return CURL_PREREQFUNC_ABORT;
    }
    transfer.enter(Phase::AwaitingHeaders);
    return CURL_PREREQFUNC_OK;
}

curl_socket_t onOpenSocket(void* context, curlsocktype, curl_sockaddr* address) {
    auto& transfer = *static_cast<Transfer*>(context);
    transfer.newConnection = true;
    return transfer.sockets.open(address->family, address->socktype, address->protocol);
}

// Connections outlive the request that opened them, so their sockets are closed through the
// client's own list.
int onCloseSocket(void* sockets, curl_socket_t socket) { return static_cast<OpenSockets*>(sockets)->close(socket); }

void onTlsState(const SSL* ssl, int where, int) {
    if (!(where & SSL_CB_HANDSHAKE_START)) return;
    SSL_CTX* const ctx = SSL_get_SSL_CTX(ssl);
    auto* transfer = static_cast<Transfer*>(SSL_CTX_get_ex_data(ctx, transferIndex()));
    // Only the first handshake belongs to the request that opened the connection; a kept-alive
    // connection may see later handshake messages after that request has ended.
    SSL_CTX_set_ex_data(ctx, transferIndex(), nullptr);
    if (transfer && transfer->phase == Phase::SetUp) transfer->enter(Phase::Handshake);
}

// libcurl makes one TLS context per connection: mark when its handshake starts, and trust the
// anchors and the extra CA beside the store from the CA files (a CA file option would replace it).
CURLcode onTlsContext(CURL*, void* sslContext, void* context) {
    auto* ctx = static_cast<SSL_CTX*>(sslContext);
    auto* transfer = static_cast<Transfer*>(context);
    SSL_CTX_set_ex_data(ctx, transferIndex(), transfer);
    SSL_CTX_set_info_callback(ctx, onTlsState);
    transfer->anchors.addTo(SSL_CTX_get_cert_store(ctx));
    const std::string& extraCa = transfer->options.extraCaFile;
    if (!extraCa.empty() && X509_STORE_load_file(SSL_CTX_get_cert_store(ctx), extraCa.c_str()) != 1)
        return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

// The CA files libcurl loads into each new connection's store.
void chooseCaFiles(CURL* curl) {
    if (!systemStoreInCaFiles) {
        // Those of the machine that built libcurl: one missing here would fail every connection.
        curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    } else if (char* folder = nullptr; curl_easy_getinfo(curl, CURLINFO_CAPATH, &folder) == CURLE_OK && folder) {
        // The system's store as a hashed folder, looked up per certificate: parsing the whole
        // bundle file on every new connection costs about 30 ms.
        curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    }
}

// Everything of a request but its URL and time limit: the same for each request of a chain.
void configure(CURL* curl, CURLSH* share, const curl_slist* headers, Transfer& transfer) {
    const UpdateClientOptions& options = transfer.options;
    curl_easy_setopt(curl, CURLOPT_SHARE, share);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer.errorText);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Beside checkScheme: libcurl fetches nothing but these, whatever reaches it.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_PROXY, "");  // an empty proxy also overrides the environment's
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_SSL_ENABLE_ALPN, 0L);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION,
                     static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
    chooseCaFiles(curl);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, onTlsContext);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, curl_version_info(CURLVERSION_NOW)->version);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Offer gzip but decode it here: libcurl takes a cut gzip stream for a whole one.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, receiveBuffer);
    // libcurl retires a connection idle for more whole seconds than this, so one less gives
    // "closed once idle for the limit".
    curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN,
                     std::max(0L, static_cast<long>(options.idleConnectionTimeout.count()) - 1));
    // Our own clocks fire first; libcurl's connect limit spans set-up and handshake together.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>((options.connectTimeout + options.tlsHandshakeTimeout).count()));
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, onRequestReady);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, onCloseSocket);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &transfer.sockets);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
}

// The outcome of a chain's last request.
Result<> outcome(CURLcode rc, Transfer& transfer, const std::string& url) {
    const char* const errorText = transfer.errorText;
    if (transfer.bodyFailure) return std::unexpected(std::move(*transfer.bodyFailure));
    if (transfer.stopped) return {};
    switch (rc) {
        case CURLE_OK:
            transfer.startBody();  // an empty body
            if (transfer.bodyFailure) return std::unexpected(std::move(*transfer.bodyFailure));
            if (transfer.gzip) return transfer.gzip->finish();
            return {};
        case CURLE_PARTIAL_FILE:
            return unexpectedEof();
        case CURLE_RECV_ERROR:
            // libcurl reports a body's broken chunk framing as it reports a broken connection;
            // only its text tells the server's fault from the network's.
            if (transfer.phase == Phase::Body && std::string_view(errorText).ends_with(" in chunked-encoding"))
                return fail(lowerFirst(errorText));
            break;
        case CURLE_OUT_OF_MEMORY:
            // What libcurl reports for a header line over its limit of 100 KB.
            if (transfer.phase == Phase::AwaitingHeaders)
                return networkFail("GET " + url + ": response header too large");
            break;
        default:
            break;
    }
    std::string cause = !transfer.timeoutCause.empty() ? transfer.timeoutCause
                        : *errorText                   ? lowerFirst(errorText)
                                                       : lowerFirst(curl_easy_strerror(rc));
    return networkFail("GET " + url + ": " + cause);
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
        if (auto cause = transfer.expiredPhase()) {
            transfer.timeoutCause = std::move(*cause);
            return CURLE_OPERATION_TIMEDOUT;
        }
        if (const CURLMcode rc = curl_multi_poll(multi, nullptr, 0, transfer.millisecondsToCheck(), nullptr);
            rc != CURLM_OK)
            return failureOf(rc);
    }
}

enum class Connection { MayReuse, New };

// Makes one request of a chain. A request refused a stale kept-alive connection was never sent,
// so making it on a new connection repeats nothing.
CURLcode perform(CURLM* multi, CURL* curl, Transfer& transfer, Clock::time_point deadline,
                 Connection connection = Connection::MayReuse) {
    transfer.startRequest();
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, connection == Connection::New ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, millisecondsUntil(deadline));
    if (const CURLMcode added = curl_multi_add_handle(multi, curl); added != CURLM_OK) return failureOf(added);
    const CURLcode rc = run(multi, transfer);
    curl_multi_remove_handle(multi, curl);  // closes the connection of a transfer cut short
    if (transfer.staleConnection) return perform(multi, curl, transfer, deadline, Connection::New);
    return rc;
}

}  // namespace

// libcurl would guess "http" for a URL without a scheme and serve several other schemes.
Result<> checkScheme(const std::string& url) {
    if (startsWithNoCase(url, "http:") || startsWithNoCase(url, "https:")) return {};
    return networkFail("GET " + url + ": unsupported protocol scheme");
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

Result<> UpdateClient::get(const std::string& url, BodyReceiver& receiver) {
    const CurlHandle handle{curl_easy_init()};
    const CurlMulti multi{curl_multi_init()};
    if (!handle || !multi) return networkFail("GET " + url + ": cannot create request");
    CURL* const curl = handle.get();
    Transfer transfer{curl, shared_->sockets, shared_->anchors, options_, receiver};
    configure(curl, shared_->share.get(), shared_->headers.get(), transfer);
    // Redirects are followed here, one request at a time: libcurl would follow any 3xx status.
    const auto deadline = Clock::now() + options_.overallTimeout;
    std::string target = url;
    for (long request = 1;; ++request) {
        TRY(checkScheme(target));
        curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
        const CURLcode rc = perform(multi.get(), curl, transfer, deadline);
        if (rc != CURLE_OK || !transfer.redirected) return outcome(rc, transfer, url);
        if (request == maxRequestsPerChain)
            return networkFail("GET " + url + ": stopped after " + std::to_string(maxRequestsPerChain) + " redirects");
        target = TRY(redirectTarget(target, transfer.location));
    }
}

UpdateClient& sharedUpdateClient() {
    static UpdateClient client;
    return client;
}

}  // namespace zorvik
