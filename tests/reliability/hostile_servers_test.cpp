// Hostile and broken servers: every attack ends with its failure class and text, or with the
// bytes the caps allow, within the client's time limits and in little memory. Each case runs in
// a child process of its own, so that its peak memory is its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "http/update_url.hpp"
#include "support/child_process.hpp"
#include "support/fault_server.hpp"
#include "support/nginx.hpp"
#include "support/temp_dir.hpp"

namespace zorvik {
namespace {

using namespace std::chrono_literals;
using test::Nginx;

// Four times the 16 MiB that a body fetched into memory may reach in the cases below.
constexpr long memoryLimitKilobytes = 64 * 1024;

// How a case fetches: into memory as the manifest and signatures are, or streamed as a payload
// is into its file.
enum class Fetch { Memory, Stream };

// What a fetch ended with: "network failure: TEXT", "failure: TEXT", or "N bytes", followed by
// ": BODY" when the body is short.
constexpr std::size_t shownBytes = 64;

// Puts the failure class into the text, so one string comparison checks both the class and the
// message, and the pair can leave the child process as text.
std::string failureText(const Error& error) {
    return (error.isNetwork() ? "network failure: " : "failure: ") + error.text;
}

// The size decides whether the body is shown: a body of two bytes gives "2 bytes: ok", one of
// 16777216 bytes gives just its size.
std::string bodyText(std::size_t size, const std::string& start) {
    return std::to_string(size) + " bytes" + (size <= shownBytes ? ": " + start : "");
}

std::string fetchSummary(Fetch fetch, const std::string& url, UpdateClient& client) {
    if (fetch == Fetch::Memory) {
        const Result<std::string> body = NewUpdateURL(url).DownloadToPayload(client);
        return body ? bodyText(body->size(), *body) : failureText(body.error());
    }
    // A streamed body is counted and dropped, apart from its first 64 bytes. Keeping it whole
    // would make the test's own memory hide that of the client.
    std::size_t size = 0;
    std::string start;
    const Result<> streamed = download(
        [&](std::string_view bytes) -> Result<> {
            size += bytes.size();
            // Takes no more than is still wanted: with 60 bytes held, the next piece adds at most
            // 4.
            if (start.size() < shownBytes) start.append(bytes.substr(0, shownBytes - start.size()));
            // An empty result is success and lets the transfer go on.
            return {};
        },
        url, {}, client);
    return streamed ? bodyText(size, start) : failureText(streamed.error());
}

class HostileServers : public testing::Test {
protected:
    // The servers start once for the suite and are shared by its tests. They are released in
    // TearDownTestSuite rather than at program exit.
    static void SetUpTestSuite() { servers_ = std::make_unique<Servers>(); }
    static void TearDownTestSuite() { servers_.reset(); }

    static const Nginx& nginx() { return servers_->nginx; }
    static const test::FaultServer& faults() { return servers_->faults; }
    static const test::FaultServer& tlsFaults() { return servers_->tlsFaults; }

private:
    struct Servers {
        // Declared before nginx, which is given its path, and therefore destroyed after it.
        test::TempDir root;
        Nginx nginx{root.path()};
        test::FaultServer faults;
        test::FaultServer tlsFaults{test::FaultServer::Transport::Tls};
    };
    static inline std::unique_ptr<Servers> servers_;
};

TEST_F(HostileServers, EachAttackEndsAsTheLimitsSayInLittleMemory) {
    // Start compares just the beginning, for messages whose end varies, such as a time in
    // milliseconds or the details of an OpenSSL error.
    enum class Match { Whole, Start };
    struct Case {
        const char* name;
        std::string url;
        std::string want;
        Match match = Match::Whole;
        Fetch fetch = Fetch::Memory;
        // Longer than the one-second limits for connecting, the handshake and the headers, so a
        // stall in one of those phases is reported as its own and not as the overall timeout.
        std::chrono::milliseconds overallTimeout = 2s;
    };
    const auto failed = [](const std::string& url, const std::string& cause) {
        return "network failure: GET " + url + ": " + cause;
    };
    const auto at = [&](const std::string& path) { return faults().url(path); };
    // An https address on the port of the plain fault server, which leaves the client's handshake
    // without an answer. The next address uses nginx's plain port instead, where the reply is
    // HTTP.
    const std::string unanswered = "https://127.0.0.1:" + std::to_string(faults().port()) + "/";
    const std::string plainServer = "https://127.0.0.1:" + std::to_string(nginx().httpPort()) + "/";
    // Another loopback address for the same nginx port, so the connection succeeds and the name
    // check is what fails.
    const std::string otherName = "https://127.0.0.2:" + std::to_string(nginx().httpsPort()) + "/";
    // A stall before the headers are complete ends at the header limit, one in the body at the
    // overall limit. The gzip bodies would unpack to 10,737,418,240 bytes; they are cut at
    // 1,000,000,000 when streamed and at 16,777,216 in memory, and both count as success. These
    // two get 60 seconds, as so much data cannot be expected within two.
    const Case cases[] = {
        {"stall before the status line", at("/stall/before-head"),
         failed(at("/stall/before-head"), "timeout awaiting response headers")},
        {"stall inside the headers", at("/stall/in-head"),
         failed(at("/stall/in-head"), "timeout awaiting response headers")},
        {"stall in mid-body", at("/stall/in-body"), failed(at("/stall/in-body"), "operation timed out after "),
         Match::Start},
        {"body dripping one byte a second", at("/drip/1"), failed(at("/drip/1"), "operation timed out after "),
         Match::Start},
        {"reset before the status line", at("/reset/before-head"),
         failed(at("/reset/before-head"), "recv failure: Connection reset by peer")},
        {"reset inside the headers", at("/reset/in-head"),
         failed(at("/reset/in-head"), "recv failure: Connection reset by peer")},
        {"reset in mid-body", at("/reset/in-body"),
         failed(at("/reset/in-body"), "recv failure: Connection reset by peer")},
        {"reset in mid-body, over TLS", tlsFaults().url("/reset/in-body"),
         failed(tlsFaults().url("/reset/in-body"), "recv failure: Connection reset by peer")},
        {"one header line of 1 MB", at("/headers/1/1048576"),
         failed(at("/headers/1/1048576"), "response header too large")},
        {"1 MB of headers in 1,000 lines", at("/headers/1000/1048"),
         failed(at("/headers/1000/1048"), "too large response headers: "), Match::Start},
        {"10,000 header lines", at("/headers/10000/20"), "2 bytes: ok"},
        {"Content-Length larger than the body", at("/short"), "failure: unexpected EOF"},
        {"Content-Length larger than the body, over TLS", tlsFaults().url("/short"), "failure: unexpected EOF"},
        {"Content-Length smaller than the body", at("/long"), "5 bytes: hello"},
        {"chunk size that is no number", at("/chunk-size/zz"),
         "failure: illegal or missing hexadecimal sequence in chunked-encoding"},
        {"chunk size beyond 64 bits", at("/chunk-size/fffffffffffffffffff"),
         "failure: too long hexadecimal number in chunked-encoding"},
        {"gzip body of 10 GiB, streamed", at("/gzip-bomb/10"), "1000000000 bytes", Match::Whole, Fetch::Stream, 60s},
        {"gzip body of 10 GiB, in memory", at("/gzip-bomb/10"), "16777216 bytes", Match::Whole, Fetch::Memory, 60s},
        {"redirect to itself", at("/loop"), failed(at("/loop"), "stopped after 10 redirects")},
        {"expired certificate", nginx().httpsUrl("/", Nginx::Certificate::Expired),
         failed(nginx().httpsUrl("/", Nginx::Certificate::Expired),
                "SSL certificate problem: certificate has expired")},
        {"self-signed certificate", nginx().httpsUrl("/", Nginx::Certificate::SelfSigned),
         failed(nginx().httpsUrl("/", Nginx::Certificate::SelfSigned),
                "SSL certificate problem: self-signed certificate")},
        {"host name not in the certificate", otherName,
         failed(otherName, "SSL: no alternative certificate subject name matches target host name '127.0.0.2'")},
        {"handshake never answered", unanswered, failed(unanswered, "tls handshake timed out")},
        {"plain HTTP in answer to the handshake", plainServer, failed(plainServer, "OpenSSL/"), Match::Start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Measured around the whole child, so the printed time includes starting it and setting up
        // the client.
        const auto start = std::chrono::steady_clock::now();
        const test::ChildResult run = test::runInChild([&] {
            // The client is built inside the child, so its memory counts towards the peak of this
            // case. The extra CA file makes the test servers' certificates acceptable, which
            // leaves the faulty ones to fail for their own reasons.
            UpdateClient client({.connectTimeout = 1s,
                                 .tlsHandshakeTimeout = 1s,
                                 .responseHeaderTimeout = 1s,
                                 .overallTimeout = c.overallTimeout,
                                 .extraCaFile = Nginx::caFile()});
            return fetchSummary(c.fetch, c.url, client);
        });
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // Figures for the reliability report, not checked: speed belongs to the benchmarks.
        std::printf("%-46s %5.2f s %6ld KB  %s\n", c.name, took.count(), run.peakKilobytes, run.text.c_str());
        // For Start the result is cut to the length of the expected text, and the full text is
        // printed if they differ.
        if (c.match == Match::Whole) EXPECT_EQ(run.text, c.want);
        else EXPECT_EQ(run.text.substr(0, c.want.size()), c.want) << run.text;
        if (test::peakMemoryIsMeaningful) {
            EXPECT_LT(run.peakKilobytes, memoryLimitKilobytes);
        }
    }
}

// A whole response right behind the announced body: the client reads no further than the body,
// so a connection kept with it would answer the next request with that response.
TEST_F(HostileServers, BytesBeyondTheAnnouncedLengthAreNoNextResponse) {
    // Both transports are tried, as leftover bytes lie in different places: in the socket for
    // plain HTTP, possibly in the TLS layer otherwise.
    for (const test::FaultServer* server : {&faults(), &tlsFaults()}) {
        SCOPED_TRACE(server->url(""));
        // One client makes both requests; with a new client for the second there would be no kept
        // connection to go wrong.
        UpdateClient client({.extraCaFile = Nginx::caFile()});
        EXPECT_EQ(NewUpdateURL(server->url("/long")).DownloadToPayload(client).value(), "hello");
        // "ok" is the proper answer to /next. Another body here would mean that the surplus bytes
        // of the first response had been taken for the second.
        EXPECT_EQ(NewUpdateURL(server->url("/next")).DownloadToPayload(client).value(), "ok");
    }
}

}  // namespace
}  // namespace zorvik
