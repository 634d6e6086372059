// The peer of the latency benchmark: libcurl making the requests of a cold install in the order
// a client must make them, as the curl tool's --parallel does but for one thing the tool cannot
// do in one process, waiting for the manifest before asking for what it names.
// latency_peer http1.1|http2 CA-FILE URL...: the first two URLs (the manifest's signature, then
// the manifest) one after the other, then all the others at once; bodies are discarded.
//   http1.1  at most 6 transfers at a time, each connection kept for the next
//            (curl --parallel --parallel-max 6 --http1.1)
//   http2    offered by ALPN, every transfer waiting to share the one connection
//            (curl --parallel --http2, whose --parallel-max is 50)
// Exit 0 when every transfer got a 2xx answer, else the failure and 1.
#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

namespace {

struct Options {
    bool http2 = false;
    const char* caFile = nullptr;
};

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

CURL* newTransfer(const Options& options, const std::string& url) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, options.caFile);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, options.http2 ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
    return easy;
}

// Runs the URLs on the multi handle, at most `inFlight` at a time; false after the first failure.
bool transfer(CURLM* multi, const Options& options, std::deque<std::string> urls, std::size_t inFlight) {
    std::size_t running = 0;
    bool failed = false;
    while (!failed && (running > 0 || !urls.empty())) {
        for (; running < inFlight && !urls.empty(); ++running, urls.pop_front()) {
            curl_multi_add_handle(multi, newTransfer(options, urls.front()));
        }
        int active = 0;
        curl_multi_perform(multi, &active);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            if (message->data.result != CURLE_OK) {
                const char* url = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_EFFECTIVE_URL, &url);
                std::fprintf(stderr, "latency_peer: %s: %s\n", url, curl_easy_strerror(message->data.result));
                failed = true;
            }
            curl_multi_remove_handle(multi, message->easy_handle);
            curl_easy_cleanup(message->easy_handle);
            --running;
        }
        if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    return !failed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || (std::strcmp(argv[1], "http1.1") != 0 && std::strcmp(argv[1], "http2") != 0)) {
        std::fprintf(stderr, "usage: latency_peer http1.1|http2 CA-FILE MANIFEST-SIGNATURE MANIFEST [URL...]\n");
        return 2;
    }
    const Options options{.http2 = std::strcmp(argv[1], "http2") == 0, .caFile = argv[2]};
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLM* multi = curl_multi_init();
    const bool done = transfer(multi, options, {argv[3]}, 1) && transfer(multi, options, {argv[4]}, 1) &&
                      transfer(multi, options, {argv + 5, argv + argc}, options.http2 ? 50 : 6);
    curl_multi_cleanup(multi);
    return done ? 0 : 1;
}
