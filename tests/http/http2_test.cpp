// A client that offers HTTP/2: concurrent requests share one connection to a server that takes
// it, bodies arrive as over HTTP/1.1 (gzip decoded, ranges continued, a cut one failing), and a
// server that does not take it is spoken to over HTTP/1.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "http/update_client.hpp"
#include "http/update_url.hpp"
#include "support/concurrent_fetch.hpp"
#include "support/nginx.hpp"
#include "support/temp_dir.hpp"

namespace zorvik {
namespace {

using test::Nginx;
using Protocol = RequestRecord::Protocol;

// A body of its own for each index.
std::string numberedBody(int index) { return std::string(100'000, static_cast<char>('a' + index)); }
constexpr int numberedFiles = 8;
const std::string gzipText = [] {
    std::string text;
    for (int line = 0; line < 5000; ++line) text += "line " + std::to_string(line) + "\n";
    return text;
}();
// Throttled, it takes about a second to send.
const std::string cutBody(Nginx::throttledRate, 'c');

class Http2Test : public testing::Test {
protected:
    static void SetUpTestSuite() {
        servers_ = std::make_unique<Servers>();
        for (int i = 0; i < numberedFiles; ++i)
            test::writeFile(servers_->root / ("n" + std::to_string(i)), numberedBody(i));
        std::filesystem::create_directory(servers_->root / "gzip");
        test::writeFile(servers_->root / "gzip/text", gzipText);
    }
    static void TearDownTestSuite() { servers_.reset(); }

    struct Servers {
        test::TempDir root;
        Nginx http2{root.path(), Nginx::Http2::On};
        Nginx http1{root.path()};
        test::RequestLog log;
        UpdateClient client{{.extraCaFile = Nginx::caFile(), .onRequest = log.observer()}};
    };
    static inline std::unique_ptr<Servers> servers_;

    static const Nginx& http2() { return servers_->http2; }
    static UpdateClient& client() { return servers_->client.offeringHttp2(); }
    static test::RequestLog& log() { return servers_->log; }
    static std::string path(const std::string& name) { return servers_->root / name; }
};

TEST_F(Http2Test, SiblingClientOffersHttp2AndIsMadeOnce) {
    UpdateClient& sibling = servers_->client.offeringHttp2();
    EXPECT_NE(&sibling, &servers_->client);
    EXPECT_EQ(&servers_->client.offeringHttp2(), &sibling);
    EXPECT_EQ(&sibling.offeringHttp2(), &sibling);
    EXPECT_TRUE(sibling.options().offerHttp2);
    EXPECT_FALSE(servers_->client.options().offerHttp2);
    EXPECT_EQ(sibling.options().extraCaFile, Nginx::caFile());
}

TEST_F(Http2Test, ConcurrentRequestsShareOneConnection) {
    std::vector<std::string> urls;
    for (int i = 0; i < numberedFiles; ++i) urls.push_back(http2().httpsUrl("/n" + std::to_string(i)));
    const std::size_t before = http2().accessLog().size();
    const std::size_t seenBefore = log().seen().size();
    const auto got = test::fetchAtOnce(client(), urls);
    for (int i = 0; i < numberedFiles; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(got[i]) << got[i].error().text;
        EXPECT_TRUE(*got[i] == numberedBody(i));
    }
    const auto seen = log().seen();
    ASSERT_EQ(seen.size(), seenBefore + numberedFiles);
    for (auto request = seen.begin() + static_cast<long>(seenBefore); request != seen.end(); ++request)
        EXPECT_EQ(request->protocol, Protocol::Http2) << request->url;
    const auto lines = http2().accessLog(before + numberedFiles);
    ASSERT_EQ(lines.size(), before + numberedFiles);
    for (auto line = lines.begin() + static_cast<long>(before); line != lines.end(); ++line) {
        EXPECT_EQ(line->substr(0, line->find(' ')), lines.back().substr(0, lines.back().find(' '))) << *line;
        EXPECT_NE(line->find(" HTTP/2.0 200 "), std::string::npos) << *line;
    }
}

TEST_F(Http2Test, BodiesArriveAsOverHttp1) {
    const auto gzip = NewUpdateURL(http2().httpsUrl("/gzip/text")).DownloadToPayload(client());
    ASSERT_TRUE(gzip) << gzip.error().text;
    EXPECT_TRUE(*gzip == gzipText);
    EXPECT_EQ(log().seen().back().protocol, Protocol::Http2);

    // A download continued from the bytes a file holds asks for the rest with a range.
    const std::string file = path("resumed");
    test::writeFile(file, numberedBody(3).substr(0, 40'000));
    const auto resumed = NewUpdateURL(http2().httpsUrl("/n3")).DownloadToFile(file, client());
    ASSERT_TRUE(resumed) << resumed.error().text;
    EXPECT_EQ(resumed->resumedFrom, 40'000);
    EXPECT_TRUE(test::readFile(file) == numberedBody(3));
    EXPECT_EQ(log().seen().back().status, 206);
    EXPECT_EQ(log().seen().back().protocol, Protocol::Http2);
}

TEST_F(Http2Test, CutBodyFails) {
    const std::string file = path("cut");
    test::writeFile(file, cutBody);
    http2().throttle(true);
    bool cut = false;
    // The file shrinks under the server once the body has begun: it cannot send the rest.
    const auto got = download(
        [&](std::string_view) -> Result<> {
            if (!cut) std::filesystem::resize_file(file, 1000);
            cut = true;
            return {};
        },
        http2().httpsUrl("/cut"), {}, client());
    http2().throttle(false);
    ASSERT_FALSE(got);
    // The server resets the stream, which libcurl reports as it would a broken connection.
    EXPECT_TRUE(got.error().isNetwork());
    EXPECT_EQ(log().seen().back().protocol, Protocol::Http2);
    EXPECT_EQ(got.error().text.rfind("GET " + http2().httpsUrl("/cut") + ": ", 0), 0u) << got.error().text;
}

TEST_F(Http2Test, ServerWithoutHttp2IsSpokenToOverHttp1) {
    const Nginx& http1 = servers_->http1;
    for (const std::string& url : {http1.httpsUrl("/n1"), http1.httpUrl("/n2"), http2().httpUrl("/n2")}) {
        SCOPED_TRACE(url);
        const auto got = NewUpdateURL(url).DownloadToPayload(client());
        ASSERT_TRUE(got) << got.error().text;
        EXPECT_TRUE(*got == numberedBody(url.ends_with("1") ? 1 : 2));
        EXPECT_EQ(log().seen().back().protocol, Protocol::Http1);
    }
}

}  // namespace
}  // namespace zorvik
