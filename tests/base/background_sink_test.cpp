/*
 * Checks that bytes written in pieces to a BackgroundSink reach its consumer callback complete, in
 * order and in pieces no larger than one buffer. The callback fills locals of the test from the
 * consumer's thread, so the tests read those locals only after finish() or the sink's destructor
 * has returned.
 */
#include "base/background_sink.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/counting_bytes.hpp"

namespace zorvik {
namespace {

// The consumer runs on its own thread while the writer goes on; ThreadSanitizer checks the
// hand-over.
TEST(BackgroundSink, TheConsumerSeesEveryByteOnceInOrder) {
    struct Case {
        const char* name;
        std::size_t total;
        std::size_t piece;
    };
    const Case cases[] = {
        {"nothing", 0, 1},
        {"less than a buffer", 1000, 7},
        {"whole buffers, more than are in flight", 6 * BackgroundSink::bufferSize, 32768},
        {"pieces across buffer ends", 3 * BackgroundSink::bufferSize + 5, 65537},
        {"one piece of several buffers", 2 * BackgroundSink::bufferSize + 1, 2 * BackgroundSink::bufferSize + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = test::countingBytes(c.total);
        std::string seen;
        std::size_t largestPiece = 0;
        BackgroundSink sink([&](std::string_view piece) {
            seen.append(piece);
            largestPiece = std::max(largestPiece, piece.size());
        });
        // substr clamps the last piece to what is left: 1000 bytes in sevens end with a piece of
        // 6. A total of 0 skips the loop, so finish() meets an unused sink.
        for (std::size_t at = 0; at < bytes.size(); at += c.piece)
            sink.write(std::string_view(bytes).substr(at, c.piece));
        sink.finish();
        EXPECT_TRUE(seen == bytes) << seen.size() << " bytes seen of " << bytes.size();
        EXPECT_LE(largestPiece, BackgroundSink::bufferSize);
    }
}

TEST(BackgroundSink, DestroyingItWaitsForWhatWasWritten) {
    std::string seen;
    {
        // No finish() here: leaving the block must deliver the partial buffer, and seen outlives
        // the sink.
        BackgroundSink sink([&seen](std::string_view piece) { seen.append(piece); });
        sink.write("partial buffer");
    }
    EXPECT_EQ(seen, "partial buffer");
}

}  // namespace
}  // namespace zorvik
