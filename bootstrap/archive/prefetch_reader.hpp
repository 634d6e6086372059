#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/byte_reader.hpp"

namespace zorvik {

// Reads another source on a thread of its own, a few chunks ahead of the caller, so that
// decompression overlaps with writing the files. Memory is bounded by the chunks in flight.
class PrefetchReader : public ByteReader {
public:
    static constexpr size_t chunkSize = 256 * 1024;
    static constexpr size_t chunksInFlight = 4;

    explicit PrefetchReader(ByteReader& source);
    ~PrefetchReader() override;
    PrefetchReader(const PrefetchReader&) = delete;
    PrefetchReader& operator=(const PrefetchReader&) = delete;

    // The source's bytes in order, 0 at its end, or its first failure.
    Result<size_t> read(char* data, size_t size) override;
    // As read, viewed inside the current chunk, at most to its end.
    Result<std::span<const char>> readView(size_t size, std::span<char> scratch) override;

private:
    struct Chunk {
        std::vector<char> bytes;
        size_t size = 0;
        std::optional<Error> failure;
    };

    Result<std::span<const char>> take(size_t size);
    void produce();
    Chunk fillChunk(std::vector<char> bytes);

    ByteReader& source_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk> ready_;
    std::vector<std::vector<char>> spare_;
    bool stopping_ = false;
    Chunk current_;
    size_t offset_ = 0;
    std::thread producer_;
};

}  // namespace zorvik
