#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "update/payload_download.hpp"
#include "update/update_step.hpp"

namespace zorvik {

struct UpdateSource;
class UpdateUI;

// The requests of a run's steps, made on threads of their own ahead of the steps' turns, while
// the work thread prepares, installs and runs the steps one at a time in manifest order, as if
// each request were made at its turn: the same first failure, the same files, the same commands.
// Signatures are fetched while the steps are prepared; once every one has arrived and the run
// goes on, payloads are downloaded ahead, but only for steps up to the first launch, whose turn
// comes while the run holds its lock, and not for a step that may be fetched by frames; the
// others at their turn. Progress is shown from the
// work thread alone. As many requests are in flight at once as the client makes to one host
// (UpdateClient::parallelRequests).
class StepTransfers {
public:
    // The steps and the source outlive this.
    StepTransfers(std::vector<UpdateStep>& steps, const UpdateSource& source);
    ~StepTransfers() { stop(); }
    StepTransfers(const StepTransfers&) = delete;
    StepTransfers& operator=(const StepTransfers&) = delete;

    // Prepares each step in order (PreRunLocally), showing i of n + 1 before the i-th, with the
    // signatures fetched meanwhile, and then takes them in order. The first failure in manifest
    // order: a signature's fetch before a later step's preparation; later steps are then not
    // prepared.
    Result<> prepare(UpdateUI& ui, const std::string& installDir);
    // Runs each prepared step in order (UpdateStep::Run) with its payload as fetched ahead or
    // fetched at its turn; stale downloads must be gone by then. When every payload to download has a pinned size, the
    // bar shows the bytes of all of them together, growing only; otherwise each download from 0 to 1. The first
    // failure; later steps do not run.
    Result<> run(UpdateUI& ui, const BeforeChange& beforeChange);
    // Ends the downloads in flight at their next piece of body, drops the requests not started,
    // and waits until no thread is left.
    void stop();

private:
    struct Slot {
        std::promise<Result<UpdateSignature>> fetching;
        std::shared_future<Result<UpdateSignature>> signature = fetching.get_future().share();
        std::unique_ptr<PayloadDownload> download;
        std::optional<Result<VerifiedPayload>> payload;
        std::atomic<bool> stop = false;
        std::int64_t inFile = 0;  // bytes in the download's file
        double fraction = 0;      // of the download, as it reports
    };

    void add(std::function<void()> transfer);
    void work();
    // Starts the step's download.
    void askPayload(std::size_t step);
    // Starts the downloads of the steps up to the first launch whose payload changed.
    void askAhead();
    void downloadPayload(std::size_t step);
    // Records a change that the work thread may show.
    void note(const std::function<void()>& change);
    // The step's payload once its download has ended, the bar shown meanwhile.
    Result<FetchedPayload> payloadOf(std::size_t step, UpdateUI& ui);
    // Ends a download the step did not take before the next step runs: after a launch it could
    // not be kept.
    void dropAhead(std::size_t step);
    // Whether every payload this run downloads pins its size, and the bytes of them together.
    void measureRun();
    double barValue(std::size_t step) const;

    std::vector<UpdateStep>& steps_;
    const UpdateSource& source_;
    const std::size_t firstLaunch_;
    std::vector<Slot> slots_;
    std::vector<std::size_t> counted_;  // the steps whose bytes the bar shows together
    std::int64_t runBytes_ = 0;
    double shownRun_ = 0;  // of runBytes_, as last shown

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t changes_ = 0;
    std::condition_variable queued_;
    std::deque<std::function<void()>> queue_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace zorvik
