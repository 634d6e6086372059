#include "ui.hpp"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace zorvik {
namespace {

// Console stand-in for the application's event loop: the main thread waits until quit.
std::mutex quitMutex;
std::condition_variable quitSignal;
bool quitRequested = false;

void quit() {
    std::lock_guard lock(quitMutex);
    quitRequested = true;
    quitSignal.notify_all();
}

}  // namespace

void UI::SetProgress(std::string_view, double, double) {}

void UI::ShowError(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    quit();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

void WithUI(const std::function<void(UI&)>& work) {
    static UI ui;
    std::thread([&work] {
        work(ui);
        quit();
    }).detach();
    std::unique_lock lock(quitMutex);
    quitSignal.wait(lock, [] { return quitRequested; });
}

}  // namespace zorvik
