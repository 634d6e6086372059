#include "http/transfer_callbacks.hpp"

#include <openssl/ssl.h>

#include <string>
#include <string_view>

namespace zorvik {
namespace {

int transferIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Reads each response head as libcurl frames it, so that the body it delivers is the one
// announced.
size_t onHeader(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::string_view line(data, size * count);
    if (transfer.body.started()) return line.size();  // the trailers of a chunked body
    if (transfer.head.awaitsStatusLine()) {
        long status = 0;
        curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
        transfer.head.begin(status);
    } else if (transfer.head.read(line)) {
        transfer.endHead();
    }
    return line.size();
}

// Whatever libcurl delivers is the body of the response whose head it read last.
size_t onBody(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const size_t length = size * count;
    if (transfer.redirected) return length;  // no content
    transfer.startBody();
    return transfer.body.deliver({data, length}) ? length : 0;
}

// The TLS connection of the request, if it has one on OpenSSL.
const SSL* tlsOf(CURL* curl) {
    curl_tlssessioninfo* tls = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_TLS_SSL_PTR, &tls) != CURLE_OK || !tls ||
        tls->backend != CURLSSLBACKEND_OPENSSL)
        return nullptr;
    return static_cast<const SSL*>(tls->internals);
}

// Whether the connection took HTTP/2, whose frames name the stream that each byte belongs to:
// bytes waiting there are another request's, never a stale answer.
bool speaksHttp2(const SSL* ssl) {
    const unsigned char* protocol = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(ssl, &protocol, &length);
    return std::string_view(reinterpret_cast<const char*>(protocol), length) == "h2";
}

// Whether a kept-alive HTTP/1.1 connection holds bytes that no one has read, on its socket or
// already taken in by TLS.
bool holdsStaleBytes(Transfer& transfer, const std::string& local, const std::string& remote) {
    const SSL* ssl = tlsOf(transfer.curl);
    if (ssl && speaksHttp2(ssl)) return false;
    return transfer.sockets.holdsUnreadBytes(local, remote) || (ssl && SSL_has_pending(ssl) != 0);
}

// The request leaves the client's queue, or libcurl's queue of requests waiting for a connection
// to their host, when it resolves the host's name or opens a socket, whichever comes first; a
// request that reuses a kept-alive connection does neither and goes on to send.
void startSetUp(Transfer& transfer) {
    if (transfer.clock.phase() == Phase::Queued) transfer.clock.enter(Phase::SetUp);
}

int onResolverStart(void*, void*, void* context) {
    startSetUp(*static_cast<Transfer*>(context));
    return 0;
}

// Called once the connection is ready, just before the request goes out. A kept-alive connection
// on which bytes already wait would answer with them, so the request is not sent on it.
int onRequestReady(void* context, char* remoteIp, char* localIp, int remotePort, int localPort) {
    auto& transfer = *static_cast<Transfer*>(context);
    const auto end = [](const char* ip, int port) { return std::string(ip) + " " + std::to_string(port); };
    if (!transfer.newConnection && holdsStaleBytes(transfer, end(localIp, localPort), end(remoteIp, remotePort))) {
        transfer.staleConnection = true;
        return CURL_PREREQFUNC_ABORT;
    }
    transfer.clock.enter(Phase::AwaitingHeaders);
    return CURL_PREREQFUNC_OK;
}

curl_socket_t onOpenSocket(void* context, curlsocktype, curl_sockaddr* address) {
    auto& transfer = *static_cast<Transfer*>(context);
    transfer.newConnection = true;
    startSetUp(transfer);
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
    if (transfer && transfer->clock.phase() == Phase::SetUp) transfer->clock.enter(Phase::Handshake);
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

}  // namespace

void setTransferCallbacks(CURL* curl, Transfer& transfer) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, onTlsContext);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_RESOLVER_START_FUNCTION, onResolverStart);
    curl_easy_setopt(curl, CURLOPT_RESOLVER_START_DATA, &transfer);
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

}  // namespace zorvik
