// The splash run with a chosen work function, for the window tests: "hold" keeps the splash up,
// "return" returns at once, "error" shows the three-line error message below, "half" reports half
// of a download once the splash has shown and then holds, "report-then-error" reports progress
// for a second, a report every millisecond, and then shows the error message, "shown-then-error"
// shows it once the splash's first frame is on the screen.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "splash/ui.hpp"
#include "toolkit/repaint.hpp"

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    std::promise<void> firstFrame;
    std::atomic<bool> presented = false;
    toolkit::setPresentedHook([&] {
        if (!presented.exchange(true)) firstFrame.set_value();
    });
    const auto ran = zorvik::WithUI([&](zorvik::UI& ui) {
        if (mode == "half") {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            ui.SetProgress("", 1, 2);
        }
        if (mode == "hold" || mode == "half")
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        if (mode == "report-then-error") {
            for (int report = 1; report <= 1000; ++report) {
                ui.SetProgress("", report, 1000);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        if (mode == "shown-then-error") firstFrame.get_future().wait();
        if (mode == "error" || mode == "report-then-error" || mode == "shown-then-error")
            ui.ShowError("Unexpected error:\n\"unsupported OS\"\nNeed help? Join the community");
    });
    if (!ran) {
        std::fprintf(stderr, "%s\n", ran.error().text.c_str());
        std::_Exit(2);
    }
    std::puts("ended");
    std::fflush(nullptr);
    std::_Exit(0);
}
