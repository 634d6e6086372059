#pragma once

#include <curl/curl.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "http/curl_handles.hpp"
#include "http/transfer.hpp"

namespace zorvik {

// Every request of one client runs in one libcurl multi handle, on a thread of the loop's own, so
// that requests overlap, share the kept-alive connections and, over HTTP/2, one connection. The
// thread starts with the first request.
class TransferLoop {
public:
    // Connections to one host at the most; further requests wait inside libcurl for one of them.
    static constexpr long maxHostConnections = 6;
    // Idle connections kept for reuse at the most: six to each of a few hosts (the content
    // server, a mirror). libcurl's own default shrinks with the requests running, and would close
    // most connections each time a burst of requests ends.
    static constexpr long maxKeptConnections = 4 * maxHostConnections;

    TransferLoop();
    // Stops the thread, if it started; no request may be running.
    ~TransferLoop();
    TransferLoop(const TransferLoop&) = delete;
    TransferLoop& operator=(const TransferLoop&) = delete;

    // Makes the transfer's current request, its options set, on the loop's thread, and waits for
    // its end: what libcurl ended it with, or CURLE_OPERATION_TIMEDOUT once a limit of the clock's
    // ran out (its text in the transfer's timeoutCause).
    CURLcode run(Transfer& transfer);

private:
    struct Job {
        Transfer& transfer;
        CURLcode result = CURLE_OK;
        bool ended = false;
    };

    void serve();
    void addIncoming();
    void endFinished();
    void endExpired();
    int millisecondsToCheck() const;
    void end(Job& job, CURLcode result);

    CurlMulti multi_;
    std::mutex lock_;
    std::condition_variable ended_;
    std::vector<Job*> incoming_;
    bool stopping_ = false;
    // The loop thread's own.
    std::vector<Job*> running_;
    std::thread thread_;  // under lock_
};

}  // namespace zorvik
