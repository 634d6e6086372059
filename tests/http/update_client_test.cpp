// The client's settings on the wire: what a request carries, proxies ignored, connections
// reused, certificates checked, and each time limit in force.
#include "http/update_client.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/unique_fd.hpp"
#include "http/update_url.hpp"
#include "support/concurrent_fetch.hpp"
#include "support/http_fixture.hpp"
#include "support/loopback.hpp"
#include "support/nginx.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_certificates.hpp"

namespace zorvik {
namespace {

using namespace std::chrono_literals;
using test::Nginx;

// Limits short enough to run out within a test. Each phase gets 1 s and the whole request 3 s, so
// a phase that stalls hits its own limit well before the overall one, and the failure names the
// phase.
UpdateClientOptions quick() {
    return {.connectTimeout = 1s,
            .tlsHandshakeTimeout = 1s,
            .responseHeaderTimeout = 1s,
            .overallTimeout = 3s,
            .idleConnectionTimeout = 1s,
            .extraCaFile = Nginx::caFile()};
}

// A body of its own for each index, large enough to be still arriving, throttled, when the
// other requests start.
std::string numberedBody(int index) { return std::string(1 << 20, static_cast<char>('a' + index)); }
// Twice the six connections that a host is allowed, so half of the requests have to wait for one.
// The bodies are told apart by letter, 'a' to 'l'.
constexpr int numberedFiles = 12;

// The connection number of each request that nginx logged.
std::vector<std::string> connections(const std::vector<std::string>& log) {
    std::vector<std::string> numbers;
    for (const auto& line : log) numbers.push_back(line.substr(0, line.find(' ')));
    return numbers;
}

class UpdateClientTest : public test::HttpFixture {
protected:
    static void SetUpTestSuite() {
        HttpFixture::SetUpTestSuite();
        test::writeFile(root() / "a.txt", "a");
        for (int i = 0; i < numberedFiles; ++i) test::writeFile(root() / ("n" + std::to_string(i)), numberedBody(i));
    }
};

TEST_F(UpdateClientTest, RequestCarriesOnlyTheClientsOwnHeadersAndIgnoresProxies) {
    const std::string deadProxy = "http://127.0.0.1:" + std::to_string(test::freeLoopbackPort());
    // HTTP_PROXY in capitals is missing here because libcurl does not read it. Nothing listens on
    // the port, so a client that followed one of these would fail to connect.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        setenv(name, deadProxy.c_str(), 1);
    UpdateClient client;
    const auto head = NewUpdateURL(faults().url("/echo")).DownloadToPayload(client);
    // Cleared before the first assertion: a failed ASSERT leaves the test at once, and later tests
    // in the process would inherit the dead proxy.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);

    ASSERT_TRUE(head) << head.error().text;
    const std::string host = "127.0.0.1:" + std::to_string(faults().port());
    // The echoed head is compared whole, so one header more, such as libcurl's usual Accept, fails
    // the test.
    EXPECT_EQ(*head, "GET /echo HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: " +
                         curl_version_info(CURLVERSION_NOW)->version + "\r\nAccept-Encoding: gzip\r\n\r\n");
}

// The whole body, whatever the status.
struct BodyText final : BodyReceiver {
    std::string text;
    void begin(const BodyStart&) override {}
    Next receive(std::string_view bytes) override {
        text += bytes;
        return Next::Continue;
    }
};

TEST_F(UpdateClientTest, RangeRequestAsksForTheBytesAsStored) {
    BodyText head;
    ASSERT_TRUE(client().get(faults().url("/echo"), head, ByteRange{5, 10}));
    const std::string host = "127.0.0.1:" + std::to_string(faults().port());
    // Offset 5 and length 10 become the inclusive 5-14. No Accept-Encoding goes out, since the
    // positions would count coded bytes if the server compressed the body.
    EXPECT_EQ(head.text, "GET /echo HTTP/1.1\r\nHost: " + host + "\r\nRange: bytes=5-14\r\nUser-Agent: " +
                             curl_version_info(CURLVERSION_NOW)->version + "\r\n\r\n");
}

TEST_F(UpdateClientTest, IdleConnectionsAreReusedThenRetired) {
    // A new client holds no connections, so the first fetch must open one; the second comes within
    // the 1 s limit, the third after a pause beyond it.
    UpdateClient client({.idleConnectionTimeout = 1s, .extraCaFile = Nginx::caFile()});
    const auto url = NewUpdateURL(nginx().httpsUrl("/a.txt"));
    const std::size_t before = nginx().accessLog().size();
    const auto fetch = [&] {
        const auto got = url.DownloadToPayload(client);
        EXPECT_TRUE(got) << got.error().text;
    };
    fetch();
    fetch();
    std::this_thread::sleep_for(1500ms);  // beyond the idle limit
    fetch();
    auto log = nginx().accessLog(before + 3);
    ASSERT_EQ(log.size(), before + 3);
    const auto used = connections({log.begin() + static_cast<long>(before), log.end()});
    EXPECT_EQ(used[0], used[1]);
    EXPECT_NE(used[1], used[2]);
}

TEST_F(UpdateClientTest, ServesSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> fetched = 0;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            // Four threads of five rounds give 20. A failed fetch or another body does not compare
            // equal to "a" and is left out of the count.
            for (int round = 0; round < 5; ++round)
                if (NewUpdateURL(nginx().httpsUrl("/a.txt")).DownloadToPayload(client()) == "a") ++fetched;
        });
    // Joined before fetched is read and before it goes out of scope, since the threads use it by
    // reference.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(fetched, 20);
}

TEST_F(UpdateClientTest, ConcurrentRequestsShareAtMostSixConnectionsToAHost) {
    test::RequestLog log;
    UpdateClient client({.extraCaFile = Nginx::caFile(), .onRequest = log.observer()});
    std::vector<std::string> urls;
    for (int i = 0; i < numberedFiles; ++i) urls.push_back(nginx().httpsUrl("/n" + std::to_string(i)));
    const std::size_t before = nginx().accessLog().size();
    nginx().throttle(true);
    const auto first = test::fetchAtOnce(client, urls);
    const auto again = test::fetchAtOnce(client, urls);
    // Switched off before an assertion can leave the test, as the server goes on to serve other
    // tests.
    nginx().throttle(false);

    for (const auto& round : {first, again})
        for (int i = 0; i < numberedFiles; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(round[i]) << round[i].error().text;
            EXPECT_TRUE(*round[i] == numberedBody(i));
        }
    EXPECT_LE(log.count(RequestRecord::Connection::New), 6);
    // 24 requests in two rounds, each recorded as New or Reused: with 6 connections opened, 18
    // requests must have reused one.
    EXPECT_EQ(log.count(RequestRecord::Connection::Reused),
              2 * numberedFiles - log.count(RequestRecord::Connection::New));
    auto lines = nginx().accessLog(before + 2 * numberedFiles);
    auto used = connections({lines.begin() + static_cast<long>(before), lines.end()});
    std::ranges::sort(used);
    // The same limit seen from the server. unique() needs the numbers sorted and returns the
    // leftover tail, so the distance up to the tail's start is the number of distinct connections.
    EXPECT_LE(std::ranges::distance(used.begin(), std::ranges::unique(used).begin()), 6);
}

TEST_F(UpdateClientTest, StalledRequestTimesOutAloneWhileOthersComplete) {
    // 3 s is beyond the 1 s that quick() allows for the head, while the 0.5 s of the others is
    // within it.
    const std::string stalled = faults().url("/headers-after/3");
    const std::vector<std::string> urls = {faults().url("/headers-after/0.5"), faults().url("/headers-after/0.5"),
                                           stalled, faults().url("/headers-after/0.5"), nginx().httpsUrl("/a.txt")};
    UpdateClient client(quick());
    const auto got = test::fetchAtOnce(client, urls);
    for (std::size_t i = 0; i < urls.size(); ++i) {
        SCOPED_TRACE(urls[i]);
        if (urls[i] == stalled) {
            ASSERT_FALSE(got[i]);
            EXPECT_EQ(got[i].error().text, "GET " + stalled + ": timeout awaiting response headers");
            EXPECT_TRUE(got[i].error().isNetwork());
        } else {
            ASSERT_TRUE(got[i]) << got[i].error().text;
            EXPECT_EQ(*got[i], urls[i] == nginx().httpsUrl("/a.txt") ? "a" : "late");
        }
    }
}

TEST_F(UpdateClientTest, RequestWaitingForAConnectionDoesNotTimeOutForWaiting) {
    // Eight requests of a second each over six connections: two wait a second for one. Counted
    // from when they were handed over, the set-up limit and the overall one would run out.
    test::RequestLog log;
    // The first six end after about 1 s and the last two after about 2 s. Measured from the
    // hand-over, 2 s would pass the overall 1.5 s, and the wait of 1 s the 0.5 s for connecting.
    UpdateClient client({.connectTimeout = 500ms,
                         .tlsHandshakeTimeout = 500ms,
                         .responseHeaderTimeout = 1500ms,
                         .overallTimeout = 1500ms,
                         .onRequest = log.observer()});
    const std::vector<std::string> urls(8, faults().url("/headers-after/1"));
    for (const auto& got : test::fetchAtOnce(client, urls))
        EXPECT_TRUE(got && *got == "late") << (got ? *got : got.error().text);
    // All eight start together and each holds its connection for a second, so six are opened and
    // the last two take over connections that came free.
    EXPECT_EQ(log.count(RequestRecord::Connection::New), 6);
    EXPECT_EQ(log.count(RequestRecord::Connection::Reused), 2);
}

TEST_F(UpdateClientTest, CertificatesAreChecked) {
    struct Case {
        const char* name;
        // The first case leaves out the test CA; the second trusts it, so only the host name can
        // be refused.
        UpdateClientOptions options;
        std::string url;
    };
    const Case cases[] = {
        {"certificate from an unknown CA", {}, nginx().httpsUrl("/a.txt")},
        {"host name not in the certificate", quick(),
         "https://127.0.0.2:" + std::to_string(nginx().httpsPort()) + "/a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateClient client(c.options);
        const auto got = NewUpdateURL(c.url).DownloadToPayload(client);
        ASSERT_FALSE(got);
        EXPECT_TRUE(got.error().isNetwork());
        EXPECT_EQ(got.error().text.rfind("GET " + c.url + ": ", 0), 0u) << got.error().text;
    }
}

TEST_F(UpdateClientTest, TrustsAnchorsHandedOverAsDer) {
    // The test CA reaches the store only as DER, after entries that do not parse.
    const std::string ca = test::readFile(test::testCertificates().caDer);
    // quick() names the CA file too, which would carry the request without any trust anchor, so
    // that option must not stay set.
    UpdateClientOptions options = quick();
    // Entries that do not parse are passed over and do not spoil the ones after them: the whole
    // certificate comes last.
    options.trustAnchors = {"", "not a certificate", ca.substr(0, ca.size() / 2), ca};
    options.extraCaFile = "";
    UpdateClient client(options);
    const auto got = NewUpdateURL(nginx().httpsUrl("/a.txt")).DownloadToPayload(client);
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(*got, "a");
}

TEST_F(UpdateClientTest, KeptConnectionsAreNotInheritedByCommands) {
    UpdateClient client(quick());
    ASSERT_TRUE(NewUpdateURL(nginx().httpsUrl("/a.txt")).DownloadToPayload(client));
    int sockets = 0;
    // Each entry is a link named after the descriptor's number, and a socket's link reads
    // "socket:[inode]". The client is still alive here, so its kept connection is among them.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code unreadable;
        const std::string target = std::filesystem::read_symlink(entry.path(), unreadable);
        if (target.rfind("socket:", 0) != 0) continue;
        ++sockets;
        EXPECT_NE(fcntl(std::stoi(entry.path().filename()), F_GETFD) & FD_CLOEXEC, 0) << target;
    }
    EXPECT_GE(sockets, 1);  // the kept-alive connection
}

TEST_F(UpdateClientTest, ObserverSeesEachRequestOfAChainWithItsStatusBytesAndConnection) {
    using Connection = RequestRecord::Connection;
    // Declared before the client, whose callback refers to it, so that it is destroyed after the
    // client.
    std::vector<RequestRecord> seen;
    UpdateClientOptions options = quick();
    options.onRequest = [&seen](const RequestRecord& request) { seen.push_back(request); };
    UpdateClient client(options);
    const std::string refused = "http://127.0.0.1:" + std::to_string(test::freeLoopbackPort()) + "/";
    struct Case {
        const char* name;
        std::string url;
        std::vector<RequestRecord> want;  // durations not compared
    };
    // The order of the cases matters, since they share one client: /404 finds the connection that
    // the redirect left, and the second /a.txt the one that the first opened. A redirect's own
    // body counts, here 5 bytes, and a refused connection gives status 0 and 0 bytes.
    const Case cases[] = {
        {"a redirect, then its target on the same connection",
         faults().url("/redirect/1"),
         {{faults().url("/redirect/1"), 302, 5, {}, Connection::New},
          {faults().url("/redirect/0"), 200, 7, {}, Connection::Reused}}},
        {"an error status, only seen", faults().url("/404"), {{faults().url("/404"), 404, 0, {}, Connection::Reused}}},
        {"another server", nginx().httpsUrl("/a.txt"), {{nginx().httpsUrl("/a.txt"), 200, 1, {}, Connection::New}}},
        {"its kept-alive connection",
         nginx().httpsUrl("/a.txt"),
         {{nginx().httpsUrl("/a.txt"), 200, 1, {}, Connection::Reused}}},
        {"no response", refused, {{refused, 0, 0, {}, Connection::New}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        const auto got = NewUpdateURL(c.url).DownloadToPayload(client);
        ASSERT_EQ(seen.size(), c.want.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].url, c.want[i].url);
            EXPECT_EQ(seen[i].status, c.want[i].status);
            // The error page's size is the server's to choose: it is the body.
            EXPECT_EQ(seen[i].bytes,
                      c.want[i].status == 404 ? static_cast<std::int64_t>(got.value().size()) : c.want[i].bytes);
            EXPECT_EQ(seen[i].connection, c.want[i].connection);
        }
    }

    seen.clear();
    ASSERT_TRUE(NewUpdateURL(faults().url("/headers-after/0.5")).DownloadToPayload(client));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_GE(seen[0].duration, 500ms) << "from the request's start to its end";
}

// A listener whose accept queue is full: further connection attempts go unanswered.
struct StalledListener {
    UniqueFd listener{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    std::vector<UniqueFd> queued;
    int port = 0;

    StalledListener() {
        port = test::bindToFreeLoopbackPort(listener.get());
        // A backlog of 0 keeps the queue as short as it can be. Linux still admits one connection,
        // and nothing here calls accept(), so three attempts are enough to fill it.
        listen(listener.get(), 0);
        const sockaddr_in address = test::loopbackAddress(port);
        for (int i = 0; i < 3; ++i) {
            // Non-blocking, since connect() would otherwise wait on the full queue. The attempts
            // return at once and are left pending.
            queued.emplace_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            connect(queued.back().get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        }
    }
};

TEST_F(UpdateClientTest, EachPhaseHasItsOwnTimeLimit) {
    const StalledListener stalled;
    // Its handshake takes 0.7 s of quick()'s 1 s; with the head 0.7 s after the request, a header
    // clock started before the request would run out.
    const test::FaultServer slowHandshake(test::FaultServer::Transport::Tls, 700ms);
    struct Case {
        const char* name;
        std::string url;
        std::string cause;  // empty: the response arrives
    };
    // The faults() port speaks plain HTTP, so an https request connects and then gets no handshake
    // answer. In the last case 0.7 s and 0.7 s make 1.4 s, over the 1 s for the head but under the
    // overall 3 s.
    const Case cases[] = {
        {"connection not established", "http://127.0.0.1:" + std::to_string(stalled.port) + "/",
         "connection set-up timed out"},
        {"tls handshake unanswered", "https://127.0.0.1:" + std::to_string(faults().port()) + "/",
         "tls handshake timed out"},
        {"response head late", faults().url("/headers-after/3"), "timeout awaiting response headers"},
        {"response head late after a redirect", faults().url("/moved/302/" + faults().url("/headers-after/3")),
         "timeout awaiting response headers"},
        {"slow handshake, then a head in time from the request", slowHandshake.url("/headers-after/0.7"), ""},
    };
    UpdateClient client(quick());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = NewUpdateURL(c.url).DownloadToPayload(client);
        if (c.cause.empty()) {
            EXPECT_TRUE(got && *got == "late") << (got ? *got : got.error().text);
            continue;
        }
        ASSERT_FALSE(got);
        // A timeout behind a redirect names the URL first asked for, not the target.
        EXPECT_EQ(got.error().text, "GET " + c.url + ": " + c.cause);
        EXPECT_TRUE(got.error().isNetwork());
    }
}

TEST_F(UpdateClientTest, OverallLimitCoversTheBody) {
    UpdateClient client(quick());
    const auto start = std::chrono::steady_clock::now();
    // The body comes in slow pieces, so connecting and the head fit their limits and only the
    // overall 3 s can end the request.
    const auto got = NewUpdateURL(faults().url("/drip/0.2")).DownloadToPayload(client);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().isNetwork());
    EXPECT_NE(got.error().text.find("timed out"), std::string::npos) << got.error().text;
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2500ms);  // well beyond every phase limit
}

TEST_F(UpdateClientTest, ShippedClientWaitsTenSecondsForHeaders) {
    // A head after 11 s comes a second past the limit. Without a client argument the default
    // client is used, and the test runs for about ten seconds.
    const std::string url = faults().url("/headers-after/11");
    const auto got = NewUpdateURL(url).DownloadToPayload();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text, "GET " + url + ": timeout awaiting response headers");
}

}  // namespace
}  // namespace zorvik
