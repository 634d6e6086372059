#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zorvik {

// Hands bytes to a consumer on a thread of its own, a few buffers behind the writer, so that
// consuming them (digesting a download, say) runs beside producing them. The consumer sees every
// byte once, in order, in pieces of at most bufferSize. Memory is bounded by the buffers in
// flight: write waits while they are all full.
class BackgroundSink {
public:
    using Consumer = std::function<void(std::string_view)>;

    static constexpr std::size_t bufferSize = 1 << 20;
    static constexpr std::size_t buffersInFlight = 4;

    explicit BackgroundSink(Consumer consumer);
    // Waits until what was written is consumed.
    ~BackgroundSink();
    BackgroundSink(const BackgroundSink&) = delete;
    BackgroundSink& operator=(const BackgroundSink&) = delete;

    // Copies the bytes; they reach the consumer once a buffer is full or at finish.
    void write(std::string_view bytes);
    // Returns once the consumer has seen every byte written; write may not follow.
    void finish();

private:
    void handOver();
    void consume();

    Consumer consumer_;
    std::string filling_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> ready_;
    std::vector<std::string> spare_;
    bool closing_ = false;
    std::thread thread_;
};

}  // namespace zorvik
