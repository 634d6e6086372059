// Which URLs a resource may be fetched from, and the order in which hosts are asked.
#include "update/mirrors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik {
namespace {

// hostsOf must put the given URL first and then, when that URL is https and names a listed server
// with exactly its port, one copy per mirror in the mirrors' order. For other URLs the answer is
// the URL alone.
TEST(Mirrors, OnlyResourcesOnAContentServerHaveCopies) {
    const Mirrors mirrors({"a.example", "b.example:8443"}, {"https://m.example", "https://n.example/tree/"});
    struct Case {
        const char* name;
        std::string url;
        std::vector<std::string> want;  // after the URL itself
    };
    const Case cases[] = {
        {"on the first server",
         "https://a.example/pack.tar.gz?ab12",
         {"https://m.example/pack.tar.gz?ab12", "https://n.example/tree/pack.tar.gz?ab12"}},
        {"on the second server, with its port",
         "https://b.example:8443/x/y.txt",
         {"https://m.example/x/y.txt", "https://n.example/tree/x/y.txt"}},
        {"a query right after the host", "https://a.example?x", {"https://m.example?x", "https://n.example/tree/?x"}},
        {"a longer host name", "https://a.example.net/pack.tar.gz", {}},
        {"another port", "https://a.example:444/pack.tar.gz", {}},
        {"the server's port left out", "https://b.example/x", {}},
        {"plain http", "http://a.example/pack.tar.gz", {}},
        {"another host", "https://c.example/pack.tar.gz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The URL goes in front here, so a row with an empty list still demands one entry and not
        // an empty answer.
        std::vector<std::string> want{c.url};
        want.insert(want.end(), c.want.begin(), c.want.end());
        EXPECT_EQ(mirrors.hostsOf(c.url), want);
    }
    EXPECT_EQ(Mirrors().hostsOf("https://a.example/x"), std::vector<std::string>{"https://a.example/x"});
}

// Each host is asked at most once, in order; the first host's failure is the one a start
// without the others would have given.
TEST(Mirrors, TheNextHostIsAskedOnlyWhenAnotherMayDoBetter) {
    const std::vector<std::string> urls = {"https://a/x", "https://b/x", "https://c/x"};
    const auto network = [](const char* text) { return HostResult<int>(networkFail(text)); };
    struct Case {
        const char* name;
        std::vector<HostResult<int>> answers;  // of a, b, c in turn
        std::size_t asked;
        Result<std::pair<int, std::size_t>> want;
    };
    // The second number of a wanted pair is the position in urls of the host that answered: {2, 1}
    // is the answer 2 from b.
    const Case cases[] = {
        {"the first answers", {1}, 1, std::pair{1, 0}},
        {"the first cannot be had", {network("a down"), 2}, 2, std::pair{2, 1}},
        {"the first cannot serve now", {HostResult<int>(unavailableFail("a 503")), 2}, 2, std::pair{2, 1}},
        {"the first serves wrong bytes", {HostResult<int>(wrongBytes(fail("a bad"))), 2}, 2, std::pair{2, 1}},
        {"every host down", {network("a down"), network("b down"), network("c down")}, 3, networkFail("a down")},
        {"wrong bytes, then every other host down",
         {HostResult<int>(wrongBytes(fail("a bad"))), network("b down"), network("c down")},
         3,
         fail("a bad")},
        {"a failure no host could mend", {HostResult<int>(fail("disk full"))}, 1, fail("disk full")},
        {"and after a host that was down",
         {network("a down"), HostResult<int>(fail("disk full"))},
         2,
         fail("disk full")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t asked = 0;
        // Answers are handed out by call count. A row lists as many as the requests it expects, so
        // one request more makes at() throw and the test fail.
        const auto got = firstAnswer(urls, [&](const UpdateURL&) { return c.answers.at(asked++); });
        EXPECT_EQ(asked, c.asked);
        // This must be an ASSERT: the branches below read the value or the error of want by
        // looking at got alone.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.want);
        } else {
            EXPECT_EQ(got.error().text, c.want.error().text);
            // The text does not show the kind: after wrong bytes and two hosts down, the failure
            // must be of the kind fail gives, not networkFail's.
            EXPECT_EQ(got.error().kind, c.want.error().kind);
        }
    }
}

}  // namespace
}  // namespace zorvik
