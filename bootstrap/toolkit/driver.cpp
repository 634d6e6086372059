#include "toolkit/driver.hpp"

#include "toolkit/application.hpp"
#include "toolkit/lock.hpp"
#include "toolkit/native_window.hpp"
#include "toolkit/repaint.hpp"
#include "toolkit/window_failure.hpp"

namespace toolkit {
namespace {

// GLFW 3.3 on X11 can lose an empty event posted from another thread (the event is read into
// Xlib's queue while the loop sleeps on the socket); the loop then looks again this often, so a
// lost wake-up delays a frame, never freezes it.
constexpr double lostWakeUpBound = 0.1;

}  // namespace

Driver::~Driver() { closeWindowSystem(); }

zorvik::Result<Window*> Driver::CreateSplashWindow() {
    TRY(openWindowSystem());
    window_ = std::make_unique<Window>(*this, Decoration::Undecorated);
    return window_.get();
}

zorvik::Result<> Driver::openWindowSystem() {
    if (open_) return {};
    // Inside a macOS bundle GLFW would move the working directory to the bundle's resources;
    // the process's working directory is not the toolkit's to change.
    glfwInitHint(GLFW_COCOA_CHDIR_RESOURCES, GLFW_FALSE);
    if (!glfwInit()) return windowFailure(glfwFailure());
    const ToolkitLock lock;
    open_ = true;
    // Requests only mark the picture stale; one wake-up per frame is enough. The loop clears the
    // mark before it looks at the quit flag, so a quit is never missed.
    setRepaintHook([this] {
        if (!stale_.exchange(true)) glfwPostEmptyEvent();
    });
    return {};
}

void Driver::closeWindowSystem() {
    const ToolkitLock lock;
    if (!open_) return;
    setRepaintHook(nullptr);
    glfwTerminate();
    open_ = false;
}

zorvik::Result<> Driver::run(Window& window) {
    TRY(openWindowSystem());
    // Opening presents the first frame; only what changes from here on needs another.
    window.Canvas().PrepareFrame();
    stale_ = false;
    auto native = TRY(NativeWindow::open(window, app_.Icon()));
    for (;;) {
        // Before the mark is cleared: the repaints that preparing asks for belong to this frame.
        window.Canvas().PrepareFrame();
        const bool stale = stale_.exchange(false);
        // The window system's close (a window manager's, the desktop's quit) closes the only
        // window, which quits the application.
        if (native->closeRequested()) app_.Quit();
        if (app_.Quitting()) break;
        if (stale) native->update();
        glfwWaitEventsTimeout(lostWakeUpBound);
    }
    // Late requests from the work thread are dropped from here on.
    const ToolkitLock lock;
    native.reset();
    closeWindowSystem();
    return {};
}

}  // namespace toolkit
