#include "toolkit/repaint.hpp"

#include "toolkit/lock.hpp"

namespace toolkit {
namespace {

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
    const ToolkitLock lock;
    if (repaintHook()) repaintHook()();
}

void setRepaintHook(std::function<void()> hook) {
    const ToolkitLock lock;
    repaintHook() = std::move(hook);
}

void setPresentedHook(std::function<void()> hook) {
    const ToolkitLock lock;
    presentedHook() = std::move(hook);
}

void framePresented() {
    const ToolkitLock lock;
    if (presentedHook()) presentedHook()();
}

}  // namespace toolkit
