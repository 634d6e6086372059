#include "http/transfer_loop.hpp"

#include "http/close_on_exec_multi.hpp"

#include <algorithm>
#include <limits>

namespace zorvik {
namespace {

// What curl_easy_perform returns for a failure of libcurl's multi interface.
CURLcode failureOf(CURLMcode code) {
    return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
}

}  // namespace

TransferLoop::TransferLoop() : multi_(closeOnExecMulti()) {
    curl_multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS, maxHostConnections);
    curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, maxKeptConnections);
}

TransferLoop::~TransferLoop() {
    {
        const std::lock_guard guard(lock_);
        if (!thread_.joinable()) return;
        stopping_ = true;
    }
    curl_multi_wakeup(multi_.get());
    thread_.join();
}

CURLcode TransferLoop::run(Transfer& transfer) {
    if (!multi_) return CURLE_OUT_OF_MEMORY;
    Job job{transfer};
    std::unique_lock guard(lock_);
    // Started here, not when the loop is made: a process forked in between would have no thread.
    if (!thread_.joinable()) thread_ = std::thread([this] { serve(); });
    incoming_.push_back(&job);
    curl_multi_wakeup(multi_.get());
    ended_.wait(guard, [&] { return job.ended; });
    return job.result;
}

// Wakes when a request is handed over, when a socket is ready, when libcurl's own timers run out
// and when the nearest of the clocks' limits does: libcurl alone would look only about once a
// second while nothing arrives, so a limit would end up to a second late.
void TransferLoop::serve() {
    if (!multi_) return;
    for (;;) {
        {
            const std::lock_guard guard(lock_);
            if (stopping_) return;
        }
        addIncoming();
        int active = 0;
        if (const CURLMcode rc = curl_multi_perform(multi_.get(), &active); rc != CURLM_OK)
            while (!running_.empty()) end(*running_.front(), failureOf(rc));
        endFinished();
        endExpired();
        curl_multi_poll(multi_.get(), nullptr, 0, millisecondsToCheck(), nullptr);
    }
}

void TransferLoop::addIncoming() {
    std::vector<Job*> added;
    {
        const std::lock_guard guard(lock_);
        added.swap(incoming_);
    }
    for (Job* job : added) {
        CURL* const curl = job->transfer.curl;
        curl_easy_setopt(curl, CURLOPT_PRIVATE, job);
        running_.push_back(job);
        if (const CURLMcode rc = curl_multi_add_handle(multi_.get(), curl); rc != CURLM_OK) end(*job, failureOf(rc));
    }
}

void TransferLoop::endFinished() {
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        Job* job = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &job);
        // The message does not outlive the removal of its handle.
        const CURLcode result = message->data.result;
        end(*job, result);
    }
}

void TransferLoop::endExpired() {
    for (std::size_t i = 0; i < running_.size();) {
        Job& job = *running_[i];
        if (auto cause = job.transfer.expired()) {
            job.transfer.timeoutCause = std::move(*cause);
            end(job, CURLE_OPERATION_TIMEDOUT);
        } else {
            ++i;
        }
    }
}

int TransferLoop::millisecondsToCheck() const {
    int check = std::numeric_limits<int>::max();
    for (const Job* job : running_) check = std::min(check, job->transfer.clock.millisecondsToCheck());
    return check;
}

void TransferLoop::end(Job& job, CURLcode result) {
    curl_multi_remove_handle(multi_.get(), job.transfer.curl);  // closes the connection of a transfer cut short
    std::erase(running_, &job);
    const std::lock_guard guard(lock_);
    job.result = result;
    job.ended = true;
    ended_.notify_all();
}

}  // namespace zorvik
