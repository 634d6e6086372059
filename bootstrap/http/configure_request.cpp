#include "http/configure_request.hpp"

#include <algorithm>

#include "http/system_trust_store.hpp"
#include "http/transfer_callbacks.hpp"

namespace zorvik {
namespace {

// libcurl receives into a buffer this large: fewer system calls on fast links.
constexpr long receiveBuffer = 256 * 1024;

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

}  // namespace

void ConfigureRequest(CURL* curl, CURLSH* share, const curl_slist* headers, Transfer& transfer) {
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
    SetTransferCallbacks(curl, transfer);
}

}  // namespace zorvik
