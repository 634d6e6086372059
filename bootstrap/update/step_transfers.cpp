/*
 * Runs transfers on a pool of threads while the calling thread takes the steps in order. add()
 * queues a transfer and work() runs it; signatures come back through a slot's promise, payloads
 * through the slot itself, written under mutex_ and announced by changes_ and changed_. prepare()
 * has to succeed before run(), which relies on the signatures it stored in the steps. The
 * destructor joins the threads before the slots they use go away.
 */
#include "update/step_transfers.hpp"

#include <algorithm>
#include <ranges>
#include <string_view>

#include "platform/single_instance_lock.hpp"
#include "update/update_source.hpp"
#include "update/update_ui.hpp"

namespace zorvik {
namespace {

// The first step whose command launches and so releases the lock; the count when none does.
std::size_t firstLaunchOf(const std::vector<UpdateStep>& steps) {
    const auto launch =
        std::ranges::find_if(steps, [](const UpdateStep& step) { return step.Fork && !step.Command.empty(); });
    return static_cast<std::size_t>(launch - steps.begin());
}

// True when the step's record holds its signature already: its install downloads nothing. A
// record that cannot be read fails the step at its turn; until then it counts as a download.
bool isRecorded(const UpdateStep& step) {
    const Result<bool> upToDate = step.IsUpToDate();
    return upToDate && *upToDate;
}

}  // namespace

// The slots are made once at full size: running transfers hold references into them, so the vector
// must not be resized.
StepTransfers::StepTransfers(std::vector<UpdateStep>& steps, const UpdateSource& source)
    : steps_(steps), source_(source), firstLaunch_(firstLaunchOf(steps)), slots_(steps.size()) {}

Result<> StepTransfers::prepare(UpdateUI& ui, const std::string& installDir) {
    // With 3 steps the bar shows 1, 2 and 3 of 4; run() then fills it.
    const double stages = static_cast<double>(steps_.size()) + 1;
    Result<> local;
    std::size_t prepared = 0;
    for (; prepared < steps_.size(); ++prepared) {
        ui.SetProgress("", static_cast<double>(prepared + 1), stages);
        UpdateStep& step = steps_[prepared];
        const Result<bool> fetches = step.PreRunLocally(installDir, source_);
        if (!fetches) {
            // Held back until the earlier steps' signatures are in, since a failed fetch among
            // those comes first in manifest order.
            local = std::unexpected(fetches.error());
            break;
        }
        if (!*fetches) {
            // Nothing is fetched, but the promise is still set, or the loop below would wait for
            // it forever.
            slots_[prepared].fetching.set_value(step.fileSignature);
            continue;
        }
        add([this, prepared] { slots_[prepared].fetching.set_value(steps_[prepared].FetchSignature(source_)); });
    }
    // Each step was prepared with its signature before the next one was, as far as anyone can tell.
    for (std::size_t i = 0; i < prepared; ++i) {
        const Result<UpdateSignature>& fetched = slots_[i].signature.get();
        if (!fetched) return std::unexpected(fetched.error());
        steps_[i].fileSignature = *fetched;
    }
    return local;
}

void StepTransfers::askAhead() {
    // With the first launch at index 2 of 5 steps, 0, 1 and 2 are considered; without a launch the
    // bound is 5, which admits all.
    for (std::size_t i = 0; i < steps_.size() && i <= firstLaunch_; ++i)
        // A step that may be fetched by frames downloads its whole payload only when that fails.
        if (steps_[i].IsInstall() && !isRecorded(steps_[i]) && !steps_[i].MayPatch()) askPayload(i);
}

void StepTransfers::askPayload(std::size_t step) {
    Slot& slot = slots_[step];
    // In its slot before the transfer is queued, because downloadPayload() uses it unchecked.
    auto download = std::make_unique<PayloadDownload>(steps_[step], source_);
    {
        const std::lock_guard lock(mutex_);
        slot.download = std::move(download);
    }
    add([this, step] { downloadPayload(step); });
}

void StepTransfers::downloadPayload(std::size_t step) {
    Slot& slot = slots_[step];
    // inFile is the position reached, not a sum: 100 bytes written at offset 900 make it 1000, so
    // resumed bytes count.
    Result<VerifiedPayload> fetched = slot.download->fetch(
        {.progress = [&](double fraction) { note([&] { slot.fraction = fraction; }); },
         .written = [&](std::int64_t offset,
                        std::string_view bytes) { note([&] { slot.inFile = offset + std::ssize(bytes); }); },
         .stop = &slot.stop});
    // Set last: a payload in the slot tells the waiting thread that this one is done with the
    // download.
    note([&] { slot.payload = std::move(fetched); });
}

void StepTransfers::note(const std::function<void()>& change) {
    {
        const std::lock_guard lock(mutex_);
        change();
        ++changes_;
    }
    changed_.notify_all();
}

Result<> StepTransfers::run(UpdateUI& ui, const BeforeChange& beforeChange) {
    measureRun();
    askAhead();
    ui.SetProgress("", 1, 1);
    // The index comes from the step's address, so Run must hand back the very element of steps_,
    // not a copy.
    const PayloadFetch fetch = [this, &ui](const UpdateStep& step) {
        return payloadOf(static_cast<std::size_t>(&step - steps_.data()), ui);
    };
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        const Result<> ran = steps_[i].Run(ui, source_, beforeChange, fetch);
        // Before the failure is returned, so that a failed step's download is ended too.
        dropAhead(i);
        TRY(ran);
    }
    return {};
}

void StepTransfers::measureRun() {
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        const UpdateStep& step = steps_[i];
        if (isRecorded(step)) continue;
        // One unpinned payload rules out a common total; runBytes_ at 0 then selects a bar for
        // each download.
        if (!step.Size) {
            counted_.clear();
            runBytes_ = 0;
            return;
        }
        counted_.push_back(i);
        runBytes_ += *step.Size;
    }
}

double StepTransfers::barValue(std::size_t step) const {
    if (runBytes_ == 0) return slots_[step].fraction;
    std::int64_t inFiles = 0;
    for (const std::size_t counted : counted_) inFiles += slots_[counted].inFile;
    // With pins of 300 and 700 bytes, 300 and 200 in the files give 0.5. The cap is needed because
    // a file may run one byte past its pin. The caller holds mutex_.
    return std::min(1.0, static_cast<double>(inFiles) / static_cast<double>(runBytes_));
}

Result<FetchedPayload> StepTransfers::payloadOf(std::size_t step, UpdateUI& ui) {
    Slot& slot = slots_[step];
    std::unique_lock lock(mutex_);
    if (!slot.download) {
        // askPayload() locks mutex_ itself.
        lock.unlock();
        askPayload(step);
        lock.lock();
    }
    // Each download from 0 as it begins, or the whole run's bytes from where they are.
    std::optional<double> shown;
    const auto show = [&](double value) {
        if (shown == value) return;
        shown = value;
        // The interface is called without the lock, so downloads go on meanwhile; a change made in
        // that time differs from `seen` and ends the next wait at once.
        lock.unlock();
        ui.SetProgress("", value, 1);
        lock.lock();
    };
    if (runBytes_ == 0) show(0);
    for (std::uint64_t seen = changes_;;) {
        const bool done = slot.payload.has_value();
        // A download begun again from its start lowers inFile; the maximum keeps the common bar
        // from falling back.
        show(runBytes_ == 0 ? barValue(step) : shownRun_ = std::max(shownRun_, barValue(step)));
        if (done) break;
        changed_.wait(lock, [&] { return changes_ != seen; });
        seen = changes_;
    }
    if (!*slot.payload) return std::unexpected(slot.payload->error());
    // Moving the download out leaves the slot's pointer null, by which dropAhead() knows that the
    // step took it.
    return FetchedPayload{std::move(slot.download), std::move(**slot.payload)};
}

void StepTransfers::dropAhead(std::size_t step) {
    Slot& slot = slots_[step];
    std::unique_lock lock(mutex_);
    if (!slot.download) return;
    slot.stop = true;
    // The transfer still uses the download until its payload is set, so the object may go only
    // after that.
    changed_.wait(lock, [&] { return slot.payload.has_value(); });
    slot.download.reset();
}

void StepTransfers::add(std::function<void()> transfer) {
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(transfer));
        // A thread is added only when the waiting ones cannot take the whole queue: two transfers
        // and one idle thread start another, up to the client's limit.
        if (queue_.size() > idle_ && threads_.size() < source_.client->parallelRequests())
            threads_.emplace_back([this] { work(); });
    }
    queued_.notify_one();
}

void StepTransfers::work() {
    for (;;) {
        std::function<void()> transfer;
        {
            std::unique_lock lock(mutex_);
            ++idle_;
            queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            --idle_;
            // The wait ends with an empty queue only when stopping.
            if (queue_.empty()) return;
            transfer = std::move(queue_.front());
            queue_.pop_front();
        }
        transfer();
    }
}

void StepTransfers::stop() {
    std::vector<std::thread> threads;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
        for (Slot& slot : slots_) slot.stop = true;
        // Moved out under the lock but joined without it, since the threads need mutex_ to finish.
        // A second call finds none to join.
        threads = std::move(threads_);
    }
    queued_.notify_all();
    for (std::thread& thread : threads) thread.join();
}

}  // namespace zorvik
