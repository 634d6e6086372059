// Downloads of byte ranges into a sparse file, against nginx and the scripted fault server.
#include "http/range_download.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/unique_fd.hpp"
#include "support/concurrent_fetch.hpp"
#include "support/counting_bytes.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

namespace zorvik {
namespace {

// 3 MiB, that is 3145728 bytes. Figures spelled out below, such as 1145728 and 3145700-3145799,
// follow from this size and must change with it.
const std::string pack = test::countingBytes(3 << 20);
const auto packSize = static_cast<std::int64_t>(pack.size());
// Far more than the socket buffers and the client's receive buffer hold together.
constexpr std::size_t wholeSize = 48 << 20;

// The last two fields of each line logged after the first `from`: "STATUS BODY-BYTES".
std::vector<std::string> answers(const std::vector<std::string>& log, std::size_t from) {
    std::vector<std::string> got;
    for (std::size_t i = from; i < log.size(); ++i) {
        // The second search starts one place left of the last space and so finds the space before
        // it. In a line ending in " 206 150" the first search stops before 150, the second before
        // 206, and "206 150" is kept.
        const std::size_t bytes = log[i].rfind(' ');
        got.push_back(log[i].substr(log[i].rfind(' ', bytes - 1) + 1));
    }
    // Requests that run side by side can be logged in any order, so the answers are compared
    // sorted. They sort as text, which puts "206 1145728" before "206 150".
    std::ranges::sort(got);
    return got;
}

class RangeDownloadTest : public test::HttpFixture {
protected:
    static void SetUpTestSuite() {
        HttpFixture::SetUpTestSuite();
        test::writeFile(root() / "pack.bin", pack);
        for (const char* folder : {"gzip", "whole"}) std::filesystem::create_directory(root() / folder);
        test::writeFile(root() / "gzip/pack.bin", pack);
        test::writeFile(root() / "whole/big.bin", std::string(wholeSize, 'w'));
    }

    void SetUp() override { emptyFile(); }
    void emptyFile() { file_ = UniqueFd(::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)); }

    Result<std::int64_t> download(const std::string& url, const std::vector<ByteRange>& ranges,
                                  const RangeDownloadOptions& options = {}) {
        return DownloadRanges(client(), url, ranges, file_.get(), path_, options);
    }
    // The pack as the ranges should leave the file: their bytes, zeros between them.
    static std::string sparsePack(const std::vector<ByteRange>& ranges) {
        std::string want;
        for (const ByteRange range : ranges) {
            // Grows the text to the furthest end so far and does not shrink it: with {1200, 100}
            // first and {100, 50} after it, the length stays 1300. Ranges may therefore come in
            // any order and overlap.
            want.resize(std::max<std::size_t>(want.size(), range.end()), '\0');
            std::copy_n(pack.begin() + range.offset, range.length, want.begin() + range.offset);
        }
        return want;
    }

    test::TempDir dir_;
    // Members are initialised in the order they are declared, so dir_ must stand before path_,
    // which is built from it.
    const std::string path_ = dir_ / "ranges";
    UniqueFd file_;
};

TEST_F(RangeDownloadTest, RangesArriveAtTheirOffsetsThoseThatTouchInOneRequest) {
    // {0, 100} and {100, 50} touch and make one request of 150 bytes; {1200, 100} lies within
    // {1000, 500} and adds none; {5000, 0} is empty and is not asked for. With the tail of 1145728
    // bytes that leaves three requests.
    const std::vector<ByteRange> ranges = {
        {2'000'000, packSize - 2'000'000}, {0, 100}, {1200, 100}, {100, 50}, {1000, 500}, {5000, 0}};
    struct Case {
        const char* name;
        std::string url;
    };
    const Case cases[] = {
        {"over https", nginx().httpsUrl("/pack.bin")},
        // Offered gzip, nginx would send the whole file coded instead.
        {"from a folder served gzip-coded to those who offer it", nginx().httpUrl("/gzip/pack.bin")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyFile();
        const std::size_t before = nginx().accessLog().size();
        std::vector<std::int64_t> progress;
        const auto got = download(c.url, ranges, {.progress = [&](std::int64_t bytes) { progress.push_back(bytes); }});
        ASSERT_TRUE(got) << got.error().text;
        // Bytes asked for twice count once: the lengths in the list add up to 1146478, the fetched
        // bytes to 1146378, as {1200, 100} comes with {1000, 500}.
        const std::int64_t fetched = 150 + 500 + packSize - 2'000'000;
        EXPECT_EQ(*got, fetched);
        EXPECT_TRUE(test::readFile(path_) == sparsePack(ranges));
        EXPECT_EQ(answers(nginx().accessLog(before + 3), before),
                  (std::vector<std::string>{"206 1145728", "206 150", "206 500"}));
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(std::ranges::is_sorted(progress));
        EXPECT_EQ(progress.back(), fetched);
    }
}

TEST_F(RangeDownloadTest, ManyRangesShareTheClientsConnections) {
    std::vector<ByteRange> ranges;
    // Steps of 69632 bytes leave a gap of 4096 between neighbours, so no two touch and none are
    // joined. The last range that fits starts at 44 * 69632 = 3063808, which makes 45 ranges and
    // 45 requests.
    for (std::int64_t offset = 0; offset + 65'536 <= packSize; offset += 65'536 + 4096)
        ranges.push_back({offset, 65'536});
    test::RequestLog log;
    UpdateClient client({.extraCaFile = test::Nginx::caFile(), .onRequest = log.observer()});
    const auto got = DownloadRanges(client, nginx().httpsUrl("/pack.bin"), ranges, file_.get(), path_);
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(*got, 65'536 * static_cast<std::int64_t>(ranges.size()));
    EXPECT_TRUE(test::readFile(path_) == sparsePack(ranges));
    EXPECT_EQ(log.seen().size(), ranges.size());
    EXPECT_LE(log.count(RequestRecord::Connection::New), static_cast<long>(client.parallelRequests()));
}

TEST_F(RangeDownloadTest, ServerWithoutRangesIsRefusedWithoutReadingItsBody) {
    const std::string url = nginx().httpsUrl("/whole/big.bin");
    const std::size_t before = nginx().accessLog().size();
    const auto got = download(url, {{0, 100}});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text, "GET " + url + ": answer is not the range asked (bytes 0-99, status 200)");
    EXPECT_FALSE(got.error().isNetwork());
    const auto logged = answers(nginx().accessLog(before + 1), before);
    ASSERT_EQ(logged.size(), 1u);
    // Skips "200 " to reach the byte count. nginx logs what it had sent when the client hung up;
    // less than a quarter, 12 MiB of the 48, shows that the body was not read to its end.
    EXPECT_LT(std::stoll(logged[0].substr(4)), static_cast<long long>(wholeSize / 4)) << logged[0];
}

TEST_F(RangeDownloadTest, AnswerThatIsNotTheRangeAskedFails) {
    struct Case {
        const char* name;
        std::string url;
        ByteRange range;
        std::string want;  // after "GET url: "
        bool network = false;
    };
    // "Partly past the end" gets a 206, but one clipped to the 28 bytes that exist, which is not
    // the range asked. A body of the wrong length has a message of its own.
    const Case cases[] = {
        {"past the end",
         nginx().httpsUrl("/pack.bin"),
         {packSize, 10},
         "answer is not the range asked (bytes 3145728-3145737, status 416)"},
        {"partly past the end",
         nginx().httpsUrl("/pack.bin"),
         {packSize - 28, 100},
         "answer is not the range asked (bytes 3145700-3145799, status 206)"},
        {"no such file",
         nginx().httpsUrl("/none.bin"),
         {0, 10},
         "answer is not the range asked (bytes 0-9, status 404)"},
        {"another range",
         faults().url("/span/shifted/pack.bin"),
         {10, 1000},
         "answer is not the range asked (bytes 10-1009, status 206)"},
        {"gzip-coded",
         faults().url("/span/gzip/pack.bin"),
         {10, 1000},
         "answer is not the range asked (bytes 10-1009, status 206)"},
        {"a byte short",
         faults().url("/span/short/pack.bin"),
         {10, 1000},
         "body is not the range's length (bytes 10-1009)"},
        {"a byte long",
         faults().url("/span/long/pack.bin"),
         {10, 1000},
         "body is not the range's length (bytes 10-1009)"},
        {"cut", faults().url("/span/cut/pack.bin"), {10, 1000}, "unexpected EOF"},
        {"reset", faults().url("/span/reset/pack.bin"), {10, 1000}, "recv failure: Connection reset by peer", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = download(c.url, {c.range});
        ASSERT_FALSE(got);
        const std::string prefix = c.want == "unexpected EOF" ? "" : "GET " + c.url + ": ";
        EXPECT_EQ(got.error().text, prefix + c.want);
        EXPECT_EQ(got.error().isNetwork(), c.network);
    }
}

TEST_F(RangeDownloadTest, StopEndsTheDownload) {
    // The flag is set before the call, so the outcome does not hang on timing. It is handed over
    // by address and must outlive the download.
    const std::atomic<bool> stop = true;
    const auto got = download(nginx().httpsUrl("/pack.bin"), {{0, 100}, {1000, 100}}, {.stop = &stop});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text, "download stopped");
}

}  // namespace
}  // namespace zorvik
