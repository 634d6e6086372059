#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/update_client.hpp"
#include "http/update_url.hpp"

namespace zorvik::test {

// Fetches each URL into memory on a thread of its own, all at once; the results in the URLs' order.
inline std::vector<Result<std::string>> fetchAtOnce(UpdateClient& client, const std::vector<std::string>& urls) {
    std::vector<Result<std::string>> got(urls.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < urls.size(); ++i)
        threads.emplace_back([&, i] { got[i] = NewUpdateURL(urls[i]).DownloadToPayload(client); });
    for (auto& thread : threads) thread.join();
    return got;
}

// The requests a client reports, from whichever threads make them.
class RequestLog {
public:
    RequestObserver observer() {
        return [this](const RequestRecord& request) {
            const std::lock_guard guard(lock_);
            seen_.push_back(request);
        };
    }
    std::vector<RequestRecord> seen() {
        const std::lock_guard guard(lock_);
        return seen_;
    }
    long count(RequestRecord::Connection connection) {
        const std::lock_guard guard(lock_);
        return std::ranges::count(seen_, connection, &RequestRecord::connection);
    }

private:
    std::mutex lock_;
    std::vector<RequestRecord> seen_;
};

}  // namespace zorvik::test
