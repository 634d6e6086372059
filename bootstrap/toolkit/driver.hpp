#pragma once

#include <atomic>
#include <memory>

#include "base/error.hpp"
#include "toolkit/window.hpp"

namespace toolkit {

class Application;

// The desktop driver over GLFW: opens the window system, makes windows and runs the event loop
// on the main thread.
class Driver {
public:
    explicit Driver(Application& app) : app_(app) {}
    ~Driver();

    // Opens the window system on first use; the native window follows in ShowAndRun. Fails with
    // "toolkit: cannot open a window: <reason>".
    zorvik::Result<Window*> CreateSplashWindow();

    // The loop of Window::ShowAndRun.
    zorvik::Result<> run(Window& window);

private:
    zorvik::Result<> openWindowSystem();
    void closeWindowSystem();

    Application& app_;
    std::unique_ptr<Window> window_;
    bool open_ = false;
    std::atomic<bool> stale_ = true;
};

}  // namespace toolkit
