#include "http/configure_request.hpp"

#include <algorithm>
#include <string_view>

#include "base/quote.hpp"
#include "http/system_trust_store.hpp"
#include "http/transfer_callbacks.hpp"

namespace zorvik {
namespace {

// libcurl receives into a buffer this large: fewer system calls on fast links.
constexpr long receiveBuffer = 256 * 1024;

// Sets an option that security rests on. Ignored, a refusal would leave open what the option
// closes, so it fails the request.
template <class Value>
Result<> require(CURL* curl, CURLoption option, Value value, std::string_view what, const std::string& url) {
    if (const CURLcode rc = curl_easy_setopt(curl, option, value); rc != CURLE_OK)
        return fail("GET " + escapedControls(url) + ": cannot set " + std::string(what) + ": " +
                    lowerFirst(curl_easy_strerror(rc)));
    return {};
}

Result<> requireSecurity(CURL* curl, const std::string& url) {
    // Beside checkScheme: libcurl fetches nothing but these, whatever reaches it.
    TRY(require(curl, CURLOPT_PROTOCOLS_STR, "http,https", "protocols", url));
    TRY(require(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https", "redirect protocols", url));
    // An empty proxy also overrides the environment's.
    TRY(require(curl, CURLOPT_PROXY, "", "proxy", url));
    TRY(require(curl, CURLOPT_SSLVERSION,
                static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3),
                "tls versions", url));
    TRY(require(curl, CURLOPT_SSL_VERIFYPEER, 1L, "certificate check", url));
    TRY(require(curl, CURLOPT_SSL_VERIFYHOST, 2L, "host name check", url));
    return {};
}

// The CA files libcurl loads into each new connection's store.
Result<> chooseCaFiles(CURL* curl, const std::string& url) {
    if (!systemStoreInCaFiles) {
        // Those of the machine that built libcurl: one missing here would fail every connection.
        TRY(require(curl, CURLOPT_CAINFO, nullptr, "ca file", url));
        TRY(require(curl, CURLOPT_CAPATH, nullptr, "ca folder", url));
    } else if (char* folder = nullptr; curl_easy_getinfo(curl, CURLINFO_CAPATH, &folder) == CURLE_OK && folder) {
        // The system's store as a hashed folder, looked up per certificate: parsing the whole
        // bundle file on every new connection costs about 30 ms.
        TRY(require(curl, CURLOPT_CAINFO, nullptr, "ca file", url));
    }
    return {};
}

}  // namespace

Result<> configureRequest(CURL* curl, CURLSH* share, const curl_slist* headers, Transfer& transfer,
                          const std::string& url) {
    const UpdateClientOptions& options = transfer.options;
    curl_easy_setopt(curl, CURLOPT_SHARE, share);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer.errorText);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    TRY(requireSecurity(curl, url));
    // HTTP/2 only where TLS agrees on it, and a request waits for a connection being set up to
    // learn whether it can share it.
    const bool http2 = options.offerHttp2;
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, http2 ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_SSL_ENABLE_ALPN, http2 ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_PIPEWAIT, http2 ? 1L : 0L);
    TRY(chooseCaFiles(curl, url));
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
    setTransferCallbacks(curl, transfer);
    return {};
}

}  // namespace zorvik
