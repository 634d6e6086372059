// Reads a file in download-sized chunks, as the downloader does, either reporting each chunk to
// the progress bar while another thread lays out and paints at display rate (ours), or not
// reporting at all (peer). The difference is what progress costs a download.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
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
    if (std::strcmp(argv[1], "plain") == 0) return readAll(argv[2], {}) < 0 ? 1 : 0;

    toolkit::Application app;
    toolkit::Window window;
    zorvik::UI ui;
    const auto bar = std::make_shared<zorvik::ProgressBar>();
    ui.SetWindow(app, window);
    ui.SetProgressBar(bar);
    window.Canvas().SetContent(std::make_shared<toolkit::Container>(
        std::make_shared<toolkit::PaddedLayout>(toolkit::Insets{.bottom = 4}), toolkit::Objects{bar}));
    window.Canvas().Resize({128, 20});

    std::atomic<bool> done = false;
    long frames = 0;
    std::thread painter([&] {
        for (; !done; ++frames) {
            // As the event loop does: the frame first takes the latest report, then paints.
            window.Canvas().PrepareFrame();
            toolkit::paint(window.Canvas(), 2);
            std::this_thread::sleep_for(frameInterval);
        }
    });
    const long reads = readAll(argv[2], [&ui](double fraction) { ui.SetProgress("", fraction, 1); });
    done = true;
    painter.join();
    std::fprintf(stderr, "%ld progress calls, %ld frames\n", reads, frames);
    return reads < 0 ? 1 : 0;
}
