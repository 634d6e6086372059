#include "archive/prefetch_reader.hpp"

#include <algorithm>
#include <cstring>

namespace zorvik {

PrefetchReader::PrefetchReader(ByteReader& source) : source_(source) {
    for (size_t i = 0; i < chunksInFlight; ++i) spare_.emplace_back(chunkSize);
    producer_ = std::thread([this] { produce(); });
}

PrefetchReader::~PrefetchReader() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    producer_.join();
}

// Fills spare chunks until the source ends or fails; that last chunk (empty or failed) ends it.
void PrefetchReader::produce() {
    while (true) {
        std::vector<char> bytes;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !spare_.empty(); });
            if (stopping_) return;
            bytes = std::move(spare_.back());
            spare_.pop_back();
        }
        Chunk chunk = fillChunk(std::move(bytes));
        const bool last = chunk.failure || chunk.size == 0;
        {
            const std::lock_guard lock(mutex_);
            ready_.push_back(std::move(chunk));
        }
        changed_.notify_all();
        if (last) return;
    }
}

// Reads until the chunk is full, the source ends or fails; bytes read before a failure are kept.
PrefetchReader::Chunk PrefetchReader::fillChunk(std::vector<char> bytes) {
    Chunk chunk{std::move(bytes)};
    while (chunk.size < chunk.bytes.size()) {
        Result<size_t> count = source_.read(chunk.bytes.data() + chunk.size, chunk.bytes.size() - chunk.size);
        if (!count) {
            chunk.failure = std::move(count.error());
            return chunk;
        }
        if (*count == 0) break;
        chunk.size += *count;
    }
    return chunk;
}

Result<size_t> PrefetchReader::read(char* data, size_t size) {
    const std::span<const char> view = TRY(take(size));
    std::memcpy(data, view.data(), view.size());
    return view.size();
}

Result<std::span<const char>> PrefetchReader::readView(size_t size, std::span<char>) { return take(size); }

// The next bytes of the current chunk, at most size; a used-up chunk goes back to the producer
// first and the next one is waited for.
Result<std::span<const char>> PrefetchReader::take(size_t size) {
    // The producer's last chunk (a failure, or empty at the source's end) stays current for good.
    const bool last = current_.failure || (current_.size == 0 && !current_.bytes.empty());
    if (offset_ == current_.size && !last) {
        std::unique_lock lock(mutex_);
        if (!current_.bytes.empty()) spare_.push_back(std::move(current_.bytes));
        changed_.notify_all();
        changed_.wait(lock, [this] { return !ready_.empty(); });
        current_ = std::move(ready_.front());
        ready_.pop_front();
        offset_ = 0;
    }
    if (offset_ == current_.size && current_.failure) return std::unexpected(*current_.failure);
    const std::span<const char> view(current_.bytes.data() + offset_, std::min(size, current_.size - offset_));
    offset_ += view.size();
    return view;
}

}  // namespace zorvik
