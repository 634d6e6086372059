/*
 * Moves bytes from a writing thread to a consumer thread through a bounded queue of buffers. The
 * writer alone touches the buffer being filled; the queue, the spare buffers and the closing flag
 * are shared under one mutex. One condition variable carries both signals, room in the queue and
 * work to do, and emptied buffers go back to the writer with their memory.
 */
#include "base/background_sink.hpp"

#include <algorithm>

namespace zorvik {

BackgroundSink::BackgroundSink(Consumer consumer) : consumer_(std::move(consumer)) {
    filling_.reserve(bufferSize);
    thread_ = std::thread([this] { consume(); });
}

BackgroundSink::~BackgroundSink() { finish(); }

void BackgroundSink::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t take = std::min(bytes.size(), bufferSize - filling_.size());
        filling_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (filling_.size() == bufferSize) handOver();
    }
}

void BackgroundSink::finish() {
    // A second call, such as the destructor's after an explicit finish, finds the thread already
    // joined and does nothing.
    if (!thread_.joinable()) return;
    if (!filling_.empty()) handOver();
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

// Queues the filled buffer and starts another, from the spare ones once there are some.
void BackgroundSink::handOver() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ready_.size() < buffersInFlight; });
    ready_.push_back(std::move(filling_));
    if (spare_.empty()) {
        filling_ = std::string();
        filling_.reserve(bufferSize);
    } else {
        filling_ = std::move(spare_.back());
        spare_.pop_back();
    }
    lock.unlock();
    changed_.notify_all();
}

// The consumer's thread: queued buffers in order until closing leaves none.
void BackgroundSink::consume() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return closing_ || !ready_.empty(); });
        if (ready_.empty()) return;
        std::string buffer = std::move(ready_.front());
        ready_.pop_front();
        lock.unlock();
        changed_.notify_all();
        // Runs unlocked, so the writer can queue further buffers while the consumer works.
        consumer_(buffer);
        buffer.clear();
        lock.lock();
        spare_.push_back(std::move(buffer));
    }
}

}  // namespace zorvik
