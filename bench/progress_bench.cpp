// Reads a file in download-sized chunks, as the downloader does, either reporting each chunk to
// the progress bar while another thread lays out and paints at display rate (ours), or not
// reporting at all while the other thread only waits (peer). The difference is what progress
// costs a download. The peer has its second thread too, as the program always has its event
// loop beside the work thread: the kernel reads a file more slowly for a process with two
// threads than for one with one, which is no cost of progress.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/unique_fd.hpp"
#include "splash/ui.hpp"
#include "toolkit/container.hpp"
#include "toolkit/padded_layout.hpp"
#include "toolkit/painter.hpp"

namespace {

constexpr std::size_t readSize = 32 * 1024;
constexpr auto frameInterval = std::chrono::microseconds(1'000'000 / 60);

// Returns the number of reads, or -1 when the file cannot be read.
long readAll(const char* path, const std::function<void(double)>& progress) {
    const zorvik::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return -1;
    const off_t total = lseek(fd.get(), 0, SEEK_END);
    lseek(fd.get(), 0, SEEK_SET);
    std::vector<char> buffer(readSize);
    long reads = 0;
    off_t done = 0;
    for (ssize_t got; (got = read(fd.get(), buffer.data(), buffer.size())) > 0; ++reads) {
        done += got;
        if (progress) progress(double(done) / double(total));
    }
    return reads;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "progress") != 0 && std::strcmp(argv[1], "plain") != 0)) {
        std::fprintf(stderr, "usage: progress_bench progress|plain FILE\n");
        return 2;
    }
    const bool reports = std::strcmp(argv[1], "progress") == 0;

    toolkit::Application app;
    toolkit::Window window;
    zorvik::UI ui;
    const auto bar = std::make_shared<zorvik::ProgressBar>();
    ui.SetWindow(app, window);
    ui.SetProgressBar(bar);
    window.Canvas().SetContent(std::make_shared<toolkit::Container>(
        std::make_shared<toolkit::PaddedLayout>(toolkit::Insets{.bottom = 4}), toolkit::Objects{bar}));
    window.Canvas().Resize({128, 20});

    // The painter waits for its next frame on a condition, not in a sleep: the reads' end must
    // not wait out a frame interval, which the event loop would not make the work thread do.
    std::mutex mutex;
    std::condition_variable stop;
    bool done = false;
    long frames = 0;
    std::thread painter([&] {
        std::unique_lock lock(mutex);
        for (; !done; ++frames) {
            lock.unlock();
            if (reports) {
                // As the event loop does: the frame first takes the latest report, then paints.
                window.Canvas().PrepareFrame();
                toolkit::paint(window.Canvas(), 2);
            }
            lock.lock();
            stop.wait_for(lock, frameInterval, [&done] { return done; });
        }
    });
    const long reads = readAll(
        argv[2], reports ? [&ui](double fraction) { ui.SetProgress("", fraction, 1); } : std::function<void(double)>());
    {
        const std::lock_guard lock(mutex);
        done = true;
    }
    stop.notify_one();
    painter.join();
    std::fprintf(stderr, "%ld reads, %ld frames\n", reads, frames);
    return reads < 0 ? 1 : 0;
}
