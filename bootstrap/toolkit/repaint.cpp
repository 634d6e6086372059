#include "toolkit/repaint.hpp"

#include "toolkit/lock.hpp"

namespace toolkit {
namespace {

std::function<void()>& repaintHook() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

void requestRepaint(const CanvasObject&) {
    const ToolkitLock lock;
    if (repaintHook()) repaintHook()();
}

void setRepaintHook(std::function<void()> hook) {
    const ToolkitLock lock;
    repaintHook() = std::move(hook);
}

}  // namespace toolkit
