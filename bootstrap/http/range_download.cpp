/*
 * Downloads a set of byte ranges over several threads that share one RangesRun. The ranges are
 * first merged, then each thread takes the next one by index and fetches it with its own
 * RangeReceiver, which checks the answer and writes the body at its place in the file. The first
 * failure is kept in the run and ends the others: threads take no further range, and running
 * requests stop at their next piece.
 */
#include "http/range_download.hpp"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/file_system.hpp"
#include "base/quote.hpp"
#include "http/update_url.hpp"

namespace zorvik {
namespace {

constexpr long partialContent = 206;

// "GET url: cause (bytes FIRST-LAST...)": the failures of a range's answer.
std::unexpected<Error> rangeFail(const std::string& url, std::string_view cause, ByteRange range,
                                 std::string_view more = "") {
    // The last byte is named inclusively, as in a range header: offset 100 and length 50 give
    // "bytes 100-149".
    return fail("GET " + escapedControls(url) + ": " + std::string(cause) + " (bytes " + std::to_string(range.offset) +
                "-" + std::to_string(range.end() - 1) + std::string(more) + ")");
}

// What the requests of one download share: the file, the count of bytes, the first failure.
class RangesRun {
public:
    RangesRun(int fd, const std::string& path, const RangeDownloadOptions& options)
        : fd_(fd), path_(path), options_(options) {}

    Result<> write(std::string_view bytes, std::int64_t offset) {
        // Written outside the lock, so threads do not wait for each other's disk writes. The
        // merged ranges share no bytes, so no two writes meet.
        TRY(writeAllAt(fd_, bytes, offset, path_));
        const std::lock_guard guard(lock_);
        fetched_ += static_cast<std::int64_t>(bytes.size());
        // Called with the lock held, which keeps the reported counts rising and the calls one at a
        // time; a slow callback holds up the other threads.
        if (options_.progress) options_.progress(fetched_);
        return {};
    }
    bool stopRequested() const { return options_.stop && options_.stop->load(); }
    // Keeps the first failure: the others are mostly requests that it ended.
    void fail(Error error) {
        const std::lock_guard guard(lock_);
        if (!failure_) failure_ = std::move(error);
    }
    bool failed() const {
        const std::lock_guard guard(lock_);
        return failure_.has_value();
    }
    // Reads without the lock, so it may be called only after the helper threads are joined.
    Result<std::int64_t> outcome() const {
        if (failure_) return std::unexpected(*failure_);
        return fetched_;
    }

private:
    int fd_;
    const std::string& path_;
    const RangeDownloadOptions& options_;
    mutable std::mutex lock_;
    std::int64_t fetched_ = 0;
    std::optional<Error> failure_;
};

// One range's request: the answer checked before its body, the body written at the range's offset.
class RangeReceiver final : public BodyReceiver {
public:
    RangeReceiver(const std::string& url, ByteRange range, RangesRun& run) : url_(url), range_(range), run_(run) {}

    Result<> fetch(UpdateClient& client) {
        const Result<> got = client.get(url_, *this, range_);
        // What the receiver found goes before what get returned, which may only tell that the
        // transfer was stopped.
        if (failure_) return std::unexpected(*failure_);
        // Another range has failed and its error is already in the run, so this one adds none.
        if (cancelled_) return {};
        TRY(got);
        // Catches a body that ended early; receive has already refused one that is too long.
        if (received_ != range_.length) return std::unexpected(wrongLength());
        return {};
    }

private:
    Error wrongLength() const { return rangeFail(url_, "body is not the range's length", range_).error(); }

    void begin(const BodyStart& start) override {
        // Both ends must match, since the body is written at the asked offset whatever the answer
        // names. A 200 with the whole resource is refused too.
        const bool asked = start.status == partialContent && start.range && start.range->first == range_.offset &&
                           start.range->last == range_.end() - 1;
        if (!asked)
            failure_ =
                rangeFail(url_, "answer is not the range asked", range_, ", status " + std::to_string(start.status))
                    .error();
    }

    Next receive(std::string_view bytes) override {
        // begin cannot stop the transfer itself, so a refused answer ends here, at its first
        // piece, before anything is written.
        if (failure_) return Next::Stop;
        if (run_.failed()) {
            cancelled_ = true;
            return Next::Stop;
        }
        if (run_.stopRequested()) {
            failure_ = downloadStopped().error();
            return Next::Stop;
        }
        // Tested before the write, so a body that runs on cannot spill into the bytes after its
        // range. With 10 bytes left, a piece of 11 is refused whole.
        if (static_cast<std::int64_t>(bytes.size()) > range_.length - received_) {
            failure_ = wrongLength();
            return Next::Stop;
        }
        // received_ is still the count before this piece, which makes it the piece's place within
        // the range.
        if (Result<> written = run_.write(bytes, range_.offset + received_); !written) {
            failure_ = std::move(written.error());
            return Next::Stop;
        }
        received_ += static_cast<std::int64_t>(bytes.size());
        return Next::Continue;
    }

    const std::string& url_;
    const ByteRange range_;
    RangesRun& run_;
    std::int64_t received_ = 0;
    bool cancelled_ = false;
    std::optional<Error> failure_;
};

// The ranges in order of offset, those that touch or overlap joined, empty ones left out.
std::vector<ByteRange> mergedRanges(std::span<const ByteRange> ranges) {
    std::vector<ByteRange> sorted;
    std::ranges::copy_if(ranges, std::back_inserter(sorted), [](ByteRange range) { return range.length > 0; });
    std::ranges::sort(sorted, {}, &ByteRange::offset);
    std::vector<ByteRange> merged;
    for (const ByteRange range : sorted) {
        // Sorting by offset means only the last merged range can touch the next one. Offset 0
        // length 10 and offset 10 length 5 become offset 0 length 15; the larger end is kept, so a
        // range inside another does not shorten it.
        if (!merged.empty() && range.offset <= merged.back().end())
            merged.back().length = std::max(merged.back().end(), range.end()) - merged.back().offset;
        else merged.push_back(range);
    }
    return merged;
}

}  // namespace

Result<std::int64_t> DownloadRanges(UpdateClient& client, const std::string& url, std::span<const ByteRange> ranges,
                                    int fd, const std::string& path, const RangeDownloadOptions& options) {
    const std::vector<ByteRange> merged = mergedRanges(ranges);
    RangesRun run(fd, path, options);
    std::atomic<std::size_t> next = 0;
    const auto work = [&] {
        while (!run.failed()) {
            // The atomic step gives each thread a different range without a lock.
            const std::size_t i = next++;
            if (i >= merged.size()) return;
            // Recorded as a failure so that the other threads end too and the outcome is not taken
            // for a finished download.
            if (run.stopRequested()) return run.fail(downloadStopped().error());
            RangeReceiver receiver(url, merged[i], run);
            if (Result<> fetched = receiver.fetch(client); !fetched) run.fail(std::move(fetched.error()));
        }
    };
    // This thread makes requests too: a single range needs no other.
    std::vector<std::thread> helpers;
    // Starts at 1 to count this thread: 4 parallel requests and 3 ranges start 2 helpers. With no
    // ranges none starts, and the outcome is 0 bytes.
    for (std::size_t i = 1; i < std::min(client.parallelRequests(), merged.size()); ++i) helpers.emplace_back(work);
    work();
    // The helpers use locals of this function by reference, so they must end before it returns.
    for (std::thread& helper : helpers) helper.join();
    return run.outcome();
}

}  // namespace zorvik
