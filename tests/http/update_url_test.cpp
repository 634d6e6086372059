// Download operations against real loopback servers: nginx for ordinary traffic, the scripted
// fault server for broken bodies.
#include "http/update_url.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "support/counting_bytes.hpp"
#include "support/http_fixture.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace zorvik {
namespace {

using test::TempDir;

// At 32768 bytes a piece it takes at least ten pieces, which gives the progress test a series of
// values to compare.
const std::string bigBody = test::countingBytes(300'000);
// Long enough to be cut every 4 MB.
const std::string hugeBody = test::countingBytes(10'000'000);
const std::string gzipText = [] {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of a compressible text\n";
    return text;
}();

class DownloadTest : public test::HttpFixture {
protected:
    // This hides the fixture's static function of the same name, so its set-up runs only through
    // the call below, which must come before root() is used.
    static void SetUpTestSuite() {
        HttpFixture::SetUpTestSuite();
        test::writeFile(root() / "big.bin", bigBody);
        test::writeFile(root() / "huge.bin", hugeBody);
        test::writeFile(root() / "small.txt", "small body\n");
        std::filesystem::create_directory(root() / "gzip");
        test::writeFile(root() / "gzip/text.txt", gzipText);
    }

    // Fetches with the suite's shared client and the default handling of error statuses, which
    // takes the page as content.
    static Result<std::string> payload(const std::string& url) { return NewUpdateURL(url).DownloadToPayload(client()); }
};

TEST_F(DownloadTest, FetchesOverHttpAndHttpsAndDecodesGzip) {
    EXPECT_EQ(payload(nginx().httpUrl("/big.bin")).value(), bigBody);
    EXPECT_EQ(payload(nginx().httpsUrl("/big.bin")).value(), bigBody);
    EXPECT_EQ(payload(nginx().httpsUrl("/gzip/text.txt")).value(), gzipText);
    EXPECT_EQ(payload(faults().url("/gzip")).value().size(), 11'000u);
}

// A signature's error page is content, to fail its check, unless the status says the server
// cannot serve now; a payload's is content whatever its status.
TEST_F(DownloadTest, ErrorPageIsContentUnlessTheServerCannotServeASignature) {
    EXPECT_EQ(NewUpdateURL(faults().url("/404")).DownloadSignature(client()).value(),
              "<html><body>not found</body></html>\n");
    EXPECT_EQ(payload(faults().url("/status/503/x")).value(), "<html><body>error</body></html>\n");
    // Both edges of 500 to 599, one status inside, and 429 on its own. The second list holds the
    // neighbours 428 and 600, which stay content.
    for (const char* status : {"500", "503", "599", "429"}) {
        SCOPED_TRACE(status);
        const std::string url = faults().url("/status/" + std::string(status) + "/notes.txt");
        const auto signature = NewUpdateURL(url).DownloadSignature(client());
        ASSERT_FALSE(signature);
        // The signature's URL is the payload's with ".gpg?" and the time added, so its number can
        // only be matched by a pattern. The manifest's URL has no such suffix and is compared as
        // text.
        EXPECT_TRUE(
            std::regex_match(signature.error().text, std::regex("GET " + url + "\\.gpg\\?[0-9]+: status " + status)))
            << signature.error().text;
        EXPECT_EQ(signature.error().kind, Error::Kind::Unavailable);
        // The manifest is asked for so too: its error page is no manifest either.
        const auto document = NewUpdateURL(url).DownloadToPayload(client(), ErrorStatus::Unavailable);
        ASSERT_FALSE(document);
        EXPECT_EQ(document.error().text, "GET " + url + ": status " + status);
        EXPECT_EQ(document.error().kind, Error::Kind::Unavailable);
    }
    for (const char* status : {"400", "403", "410", "428", "600"}) {
        SCOPED_TRACE(status);
        EXPECT_TRUE(NewUpdateURL(faults().url("/status/" + std::string(status) + "/x")).DownloadSignature(client()));
    }
}

TEST_F(DownloadTest, SignatureAppendsTimeToTheWholeText) {
    const auto before = std::chrono::system_clock::now().time_since_epoch();
    const auto head = NewUpdateURL(faults().url("/echo?a=b")).DownloadSignature(client()).value();
    std::smatch match;
    // The suffix follows the query as well: "/echo?a=b" is asked for as "/echo?a=b.gpg?" and a
    // number. match keeps iterators into head, so head must be a named string that outlives it.
    ASSERT_TRUE(std::regex_search(head, match, std::regex("^GET /echo\\?a=b\\.gpg\\?([0-9]+) HTTP/1\\.1\r\n"))) << head;
    EXPECT_GE(std::stoll(match[1]), std::chrono::duration_cast<std::chrono::nanoseconds>(before).count());
}

TEST_F(DownloadTest, FollowsNineRedirectsButNotTen) {
    // /redirect/9 leads to /redirect/8 and so on down to /redirect/0, which answers "arrived":
    // nine redirects and ten requests. With /redirect/10 the tenth redirect is not followed.
    EXPECT_EQ(payload(faults().url("/redirect/9")).value(), "arrived");
    const std::string url = faults().url("/redirect/10");
    const auto tooMany = payload(url);
    ASSERT_FALSE(tooMany);
    EXPECT_EQ(tooMany.error().text, "GET " + url + ": stopped after 10 redirects");
    EXPECT_TRUE(tooMany.error().isNetwork());
}

TEST_F(DownloadTest, FollowsOnlyTheFiveRedirectStatusesWithALocation) {
    const std::string arrival = faults().url("/redirect/0");
    struct Case {
        const char* name;
        std::string path;
        std::string want;
    };
    const Case cases[] = {
        {"301", "/moved/301/" + arrival, "arrived"},
        {"302", "/moved/302/" + arrival, "arrived"},
        {"303", "/moved/303/" + arrival, "arrived"},
        {"307", "/moved/307/" + arrival, "arrived"},
        {"308", "/moved/308/" + arrival, "arrived"},
        {"300 with a Location is the content", "/moved/300/" + arrival, "300 body"},
        {"305 with a Location is the content", "/moved/305/" + arrival, "305 body"},
        {"306 with a Location is the content", "/moved/306/" + arrival, "306 body"},
        {"301 with an empty Location is the content", "/moved/301/", "301 body"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body;
        std::vector<double> fractions;
        const auto done = download(
            [&](std::string_view bytes) -> Result<> {
                body += bytes;
                return {};
            },
            faults().url(c.path), [&](double f) { fractions.push_back(f); }, client());
        ASSERT_TRUE(done) << done.error().text;
        // "arrived" and no more: the body of the redirect itself must not reach the receiver.
        EXPECT_EQ(body, c.want);
        ASSERT_FALSE(fractions.empty());
        EXPECT_EQ(fractions.back(), 1.0);
        EXPECT_EQ(std::ranges::max(fractions), 1.0);
    }
}

TEST_F(DownloadTest, OnlyHttpAndHttpsAreFetched) {
    const std::string host = "127.0.0.1:" + std::to_string(nginx().httpPort());
    struct Case {
        const char* name;
        std::string url;
        std::string named;  // the URL the failure names
    };
    const Case cases[] = {
        {"ftp", "ftp://" + host + "/small.txt", "ftp://" + host + "/small.txt"},
        {"file", "file:///etc/passwd", "file:///etc/passwd"},
        {"no scheme", host + "/small.txt", host + "/small.txt"},
        {"no scheme, a network path", "//" + host + "/small.txt", "//" + host + "/small.txt"},
        {"host name in the place of a scheme", "localhost:" + std::to_string(nginx().httpPort()) + "/small.txt",
         "localhost:" + std::to_string(nginx().httpPort()) + "/small.txt"},
        {"redirect to ftp", faults().url("/moved/302/ftp://" + host + "/small.txt"), "ftp://" + host + "/small.txt"},
        {"redirect to file", faults().url("/moved/302/file:///etc/passwd"), "file:///etc/passwd"},
    };
    const std::size_t requestsBefore = nginx().accessLog().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = payload(c.url);
        ASSERT_FALSE(got);
        // A redirect that is refused is named by its target, as that is the URL that cannot be
        // fetched.
        EXPECT_EQ(got.error().text, "GET " + c.named + ": unsupported protocol scheme");
        EXPECT_TRUE(got.error().isNetwork());
    }
    // Checked before the two fetches below, which do reach nginx and add lines. The redirect cases
    // run through the fault server and leave none.
    EXPECT_EQ(nginx().accessLog().size(), requestsBefore);
    EXPECT_EQ(payload("HTTP://" + host + "/small.txt").value(), "small body\n") << "in any letter case";
    EXPECT_EQ(payload("hTTpS://127.0.0.1:" + std::to_string(nginx().httpsPort()) + "/small.txt").value(),
              "small body\n");
}

TEST_F(DownloadTest, FailureClasses) {
    struct Case {
        const char* name;
        std::string url;
        // Only the start is compared, since what follows can be worded by a library or the system.
        std::string wantPrefix;
        // False where a response arrived but its body is broken, true where the connection, the
        // URL or the redirect's target failed. A reset in mid-body counts as network, though part
        // of the body came.
        bool network;
    };
    const std::string refused = "http://127.0.0.1:" + std::to_string(test::freeLoopbackPort()) + "/x";
    const Case cases[] = {
        {"body shorter than announced", faults().url("/short"), "unexpected EOF", false},
        {"gzip stream cut short", faults().url("/gzip-truncated"), "unexpected EOF", false},
        {"corrupt gzip body", faults().url("/gzip-corrupt"), "gzip: ", false},
        {"broken chunk framing", faults().url("/chunk-size/zz"), "illegal or missing hexadecimal sequence", false},
        {"reset in mid-body", faults().url("/reset/in-body"), "GET " + faults().url("/reset/in-body") + ": ", true},
        {"connection refused", refused, "GET " + refused + ": ", true},
        {"malformed url", "http://[::1/x", "GET http://[::1/x: ", true},
        {"a Location that would drive a terminal", faults().url("/moved/302//%1B%5B2K%1B%5D0;title%07%C2%9Bx"),
         "GET /\\x1b[2K\\x1b]0;title\\a\\u009bx: ", true},
        {"tls to a plain server", "https://127.0.0.1:" + std::to_string(nginx().httpPort()) + "/",
         "GET https://127.0.0.1:", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = payload(c.url);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().text.substr(0, c.wantPrefix.size()), c.wantPrefix) << got.error().text;
        EXPECT_EQ(got.error().isNetwork(), c.network);
    }
}

TEST_F(DownloadTest, ProgressRisesToExactlyOne) {
    std::vector<double> fractions;
    TempDir dir;
    const ProgressFunc collect = [&](double f) { fractions.push_back(f); };
    ASSERT_TRUE(
        NewUpdateURL(nginx().httpsUrl("/big.bin")).DownloadToFile(dir / "big", client(), {.progress = collect}));
    EXPECT_EQ(test::readFile(dir / "big"), bigBody);
    // 300000 / 32768 is 9 in whole numbers: a report for each piece of at most 32768 bytes gives
    // no fewer.
    ASSERT_GE(fractions.size(), bigBody.size() / 32'768);
    // Strictly rising, so no value is reported twice; together with the last check, 1.0 comes just
    // once.
    for (std::size_t i = 1; i < fractions.size(); ++i) EXPECT_LT(fractions[i - 1], fractions[i]);
    EXPECT_GT(fractions.front(), 0.0);
    EXPECT_EQ(fractions.back(), 1.0);
}

TEST_F(DownloadTest, ProgressForEmptyAndUnknownLengths) {
    struct Case {
        const char* name;
        std::string url;
    };
    const Case cases[] = {
        {"announced length 0", faults().url("/empty")},
        {"gzip-coded, length unknown", nginx().httpUrl("/gzip/text.txt")},
        {"chunked, length unknown", faults().url("/zeros-chunked/100000")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> fractions;
        TempDir dir;
        const ProgressFunc collect = [&](double f) { fractions.push_back(f); };
        ASSERT_TRUE(NewUpdateURL(c.url).DownloadToFile(dir / "f", client(), {.progress = collect}));
        // Without a known length there is no fraction to give, and for length 0 it would be 0 / 0,
        // so the one report is the 1.0 at the end.
        EXPECT_EQ(fractions, std::vector<double>{1.0});
    }
}

TEST_F(DownloadTest, BodyIsCutAtOneBillionBytes) {
    constexpr std::int64_t limit = 1'000'000'000;
    std::int64_t received = 0;
    std::size_t largestRead = 0;
    double last = 0;
    const auto done = download(
        [&](std::string_view bytes) -> Result<> {
            // Counted and dropped, not stored, so the test needs no gigabyte of memory.
            received += static_cast<std::int64_t>(bytes.size());
            largestRead = std::max(largestRead, bytes.size());
            return {};
        },
        faults().url("/zeros/" + std::to_string(limit + 1)), [&](double f) { last = f; }, client());
    ASSERT_TRUE(done) << done.error().text;
    // The server sends one byte more than the limit. The surplus is cut off and the download still
    // succeeds.
    EXPECT_EQ(received, limit);
    EXPECT_LE(largestRead, 32'768u);
    // The fraction is taken of the announced 1000000001 bytes, so a body that was cut does not
    // reach 1.0, which tells it from a whole one.
    EXPECT_LT(last, 1.0);
}

TEST_F(DownloadTest, BodyInMemoryIsCutAtSixteenMebibytes) {
    // The server offers 16777217 bytes, one more than is kept; the cut is no error here either.
    const auto body = payload(faults().url("/zeros/" + std::to_string(maxMemoryBodyBytes + 1)));
    ASSERT_TRUE(body) << body.error().text;
    EXPECT_EQ(body->size(), 16u << 20);
}

TEST_F(DownloadTest, AFreshFileHasTheUsualPermissions) {
    TempDir dir;
    const std::string fresh = dir / "fresh";
    ASSERT_TRUE(NewUpdateURL(nginx().httpUrl("/small.txt")).DownloadToFile(fresh, client()));
    EXPECT_EQ(test::readFile(fresh), "small body\n");
    struct stat info {};
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    // The mask drops the file type bits. The expected 0755 needs the test to run under umask 022.
    EXPECT_EQ(info.st_mode & 07777, 0755u);  // 0777 under the umask 022
}

// What a file holds is continued with range requests, and a request cut short is continued
// while it brought at least 1 MiB past the furthest byte held. A 200 is the content from the
// file's start, and the download asks no range again; any other answer fails and leaves the file.
TEST_F(DownloadTest, AFileContinuesFromWhatItHolds) {
    constexpr int cut = 4 << 20;
    // The server cuts each answer after 4194304 bytes. From an empty file the 10000000 bytes take
    // three requests, which end at 4194304, 8388608 and 10000000; from 3000000 held bytes two are
    // enough, the first ending at 7194304.
    const std::string ranges = faults().url("/ranges/" + std::to_string(cut) + "/huge.bin");
    // A continuation gets a 200 that starts over and is cut at the same 4194304 bytes, so nothing
    // new arrives and the download gives up.
    const std::string noRanges = faults().url("/no-ranges/" + std::to_string(cut) + "/huge.bin");
    struct Case {
        const char* name;
        std::string url;
        std::string kept;  // in the file before
        std::string want;  // in the file after
        // The length of the old file that was built on, 0 when it was started over. Continuations
        // within one download do not count: the cut body fetched into an empty file still gives 0.
        std::int64_t resumedFrom;
        std::string failure;  // the text it fails with, or empty
    };
    const std::string half = bigBody.substr(0, bigBody.size() / 2);
    const auto ranged = [&](const std::string& answer) { return faults().url("/ranged/" + answer + "/big.bin"); };
    // 1000000 bytes fall just short of the 1048576 that a cut request must bring to be continued.
    // A 416 ends the download with success both when the file has the named length and when it is
    // longer, as with 100 bytes against the 11 of small.txt.
    const Case cases[] = {
        {"a 206 continues the file", nginx().httpsUrl("/big.bin"), half, bigBody,
         static_cast<std::int64_t>(half.size())},
        {"a whole file is a 416 that names its length", nginx().httpUrl("/big.bin"), bigBody, bigBody,
         static_cast<std::int64_t>(bigBody.size())},
        {"a server without ranges starts it over", faults().url("/no-ranges/0/big.bin"), half, bigBody, 0},
        {"a body cut every 4 MB arrives whole", ranges, "", hugeBody, 0},
        {"and from kept bytes", ranges, hugeBody.substr(0, 3'000'000), hugeBody, 3'000'000},
        {"cut without ranges, no request brings new bytes", noRanges, "", hugeBody.substr(0, cut), 0, "unexpected EOF"},
        {"a request that brings less than 1 MiB fails", faults().url("/ranges/1000000/huge.bin"), "",
         hugeBody.substr(0, 1'000'000), 0, "unexpected EOF"},
        {"a 416 for a file longer than the resource leaves it to its check", nginx().httpUrl("/small.txt"),
         std::string(100, 'o'), std::string(100, 'o'), 100},
        {"an empty 200 to a range request starts the file over", ranged("empty"), half, "", 0},
        {"a 503 to a range request", ranged("503"), half, half, 0, "answer does not continue the download: status 503"},
        {"a 206 from another start", ranged("from-0"), half, half, 0,
         "answer does not continue the download: status 206"},
        {"a 206 of an unknown total", ranged("unknown-total"), half, half, 0,
         "answer does not continue the download: status 206"},
        {"a 206 that ends early", ranged("early"), half, half, 0, "answer does not continue the download: status 206"},
        // Asked from 2 MiB the server sends 4 MiB from the start; asked without a range, 2 MiB.
        {"a server that regrows the body from its start is asked no range again",
         faults().url("/regrow/2097152/huge.bin"), "", hugeBody.substr(0, 2 << 20), 0, "unexpected EOF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        test::writeFile(dir / "file", c.kept);
        std::string seen;  // the file as the pieces handed over build it
        std::vector<double> fractions;
        const DownloadOptions watched{
            .progress = [&](double f) { fractions.push_back(f); },
            .written =
                [&](std::int64_t offset, std::string_view bytes) {
                    // Pieces may go back but leave no gap: an offset beyond what was seen would
                    // mean missing bytes.
                    ASSERT_LE(offset, static_cast<std::int64_t>(seen.size()));
                    // A lower offset means that the body starts over from there, so what was seen
                    // beyond it is dropped.
                    seen.resize(offset);
                    seen += bytes;
                },
        };
        const auto done = NewUpdateURL(c.url).DownloadToFile(dir / "file", client(), watched);
        const std::string file = test::readFile(dir / "file");
        // seen starts empty, so it can match the file only if the kept bytes are handed over as
        // well. This is checked for the failed downloads too.
        EXPECT_TRUE(seen == file) << seen.size() << " bytes seen, " << file.size() << " in the file";
        if (!c.failure.empty()) {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error().text, c.failure);
            // A failed download leaves what it had: the kept half after a 503, the first 4 MiB
            // after a cut.
            EXPECT_EQ(file, c.want);
            continue;
        }
        ASSERT_TRUE(done) << done.error().text;
        EXPECT_EQ(done->resumedFrom, c.resumedFrom);
        EXPECT_TRUE(file == c.want) << "file of " << file.size() << " bytes";
        ASSERT_FALSE(fractions.empty());
        EXPECT_EQ(fractions.back(), 1.0);
        // The bar starts at what the file held.
        if (c.resumedFrom > 0) {
            // Half of big.bin gives 150000 / 300000 = 0.5, the kept 3000000 bytes of huge.bin 0.3.
            // A file already whole begins at 1.0.
            EXPECT_EQ(fractions.front(), static_cast<double>(c.resumedFrom) / static_cast<double>(c.want.size()));
        }
    }
}

// Each request gets the whole overall limit again: a slow line still fetches a large payload.
TEST_F(DownloadTest, ARequestEndedByTheOverallLimitIsContinued) {
    // 600 ms are too short for the throttled 10 MB in one request, yet each request cut short must
    // bring 1 MiB, or the download would give up. The limit therefore has to fit the speed that
    // throttle() sets.
    UpdateClient slow({.overallTimeout = std::chrono::milliseconds(600), .extraCaFile = test::Nginx::caFile()});
    TempDir dir;
    const std::size_t before = nginx().accessLog().size();
    nginx().throttle(true);
    const auto done = NewUpdateURL(nginx().httpUrl("/huge.bin")).DownloadToFile(dir / "huge", slow);
    nginx().throttle(false);
    ASSERT_TRUE(done) << done.error().text;
    EXPECT_TRUE(test::readFile(dir / "huge") == hugeBody);
    const auto log = nginx().accessLog();
    // The first request gets a 200 and each continuation a 206. The blanks around the number keep
    // a longer number that merely contains 206 from matching.
    const auto continued =
        std::count_if(log.begin() + static_cast<long>(before), log.end(),
                      [](const std::string& line) { return line.find(" 206 ") != std::string::npos; });
    EXPECT_GE(continued, 1);
}

// Some file systems report a failed write only when the file is closed.
TEST_F(DownloadTest, AFailedCloseFailsTheDownload) {
    const char* failing = std::getenv("ZORVIK_FAIL_CLOSE");
    if (failing == nullptr) GTEST_SKIP() << "runs as update_url_close_test, under a preload that fails close()";
    TempDir dir;
    const std::string path = dir / (std::string(failing) + ".bin");
    const auto result = NewUpdateURL(nginx().httpUrl("/small.txt")).DownloadToFile(path, client());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "close " + path + ": input/output error");
    // Another file closes without trouble, so the failure belonged to the one path and the client
    // can still be used.
    EXPECT_TRUE(NewUpdateURL(nginx().httpUrl("/small.txt")).DownloadToFile(dir / "other.bin", client()));
}

TEST_F(DownloadTest, MissingFolderFailsBeforeAnyRequest) {
    TempDir dir;
    const std::size_t requestsBefore = nginx().accessLog().size();
    const std::string path = dir / "missing/file";
    const auto result = NewUpdateURL(nginx().httpUrl("/never.bin")).DownloadToFile(path, client());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "open " + path + ": no such file or directory");
    EXPECT_FALSE(result.error().isNetwork());
    // The file is opened before the request is sent, so a path that cannot be opened costs no
    // transfer.
    EXPECT_EQ(nginx().accessLog().size(), requestsBefore);
}

}  // namespace
}  // namespace zorvik
