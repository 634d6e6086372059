#include "toolkit/repaint.hpp"

#include <mutex>

namespace toolkit {
namespace {

// Guards the hooks, not the toolkit lock: a wake-up from the work thread never waits for a paint.
std::mutex& hookMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void()>& repaintHook() {
    static std::function<void()> hook;
    return hook;
}

std::function<void()>& presentedHook() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

void requestRepaint(const CanvasObject&) { wakeEventLoop(); }

void wakeEventLoop() {
    const std::lock_guard lock(hookMutex());
    if (repaintHook()) repaintHook()();
}

void setRepaintHook(std::function<void()> hook) {
    const std::lock_guard lock(hookMutex());
    repaintHook() = std::move(hook);
}

void setPresentedHook(std::function<void()> hook) {
    const std::lock_guard lock(hookMutex());
    presentedHook() = std::move(hook);
}

void framePresented() {
    const std::lock_guard lock(hookMutex());
    if (presentedHook()) presentedHook()();
}

}  // namespace toolkit
