/*
 * Keeps what the program wants of the window as plain state under the toolkit lock, for the event
 * loop to apply. Centring and clipboard text are one-shot requests: a setter stores one and wakes
 * the loop, which takes it exactly once. Size and content go straight to the canvas, and running
 * is left to the driver.
 */
#include "toolkit/window.hpp"

#include "toolkit/driver.hpp"
#include "toolkit/lock.hpp"
#include "toolkit/repaint.hpp"
#include "toolkit/window_failure.hpp"

namespace toolkit {

void Window::SetTitle(std::string title) {
    const ToolkitLock lock;
    title_ = std::move(title);
}

std::string Window::Title() const {
    const ToolkitLock lock;
    return title_;
}

void Window::SetFixedSize(Sizing sizing) {
    const ToolkitLock lock;
    sizing_ = sizing;
}

Sizing Window::FixedSize() const {
    const ToolkitLock lock;
    return sizing_;
}

void Window::SetFramebuffer(toolkit::Framebuffer framebuffer) {
    const ToolkitLock lock;
    framebuffer_ = framebuffer;
}

Framebuffer Window::Framebuffer() const {
    const ToolkitLock lock;
    return framebuffer_;
}

void Window::Resize(Size size) { canvas_.Resize(size); }

void Window::SetContent(std::shared_ptr<CanvasObject> content) { canvas_.SetContent(std::move(content)); }

std::shared_ptr<CanvasObject> Window::Content() const { return canvas_.Content(); }

void Window::CenterOnScreen() {
    const ToolkitLock lock;
    centerRequested_ = true;
    // The repaint hook runs inside this call with the toolkit lock still held, so locks are taken
    // in the order toolkit, then hook.
    wakeEventLoop();
}

bool Window::takeCenterRequest() {
    const ToolkitLock lock;
    return std::exchange(centerRequested_, false);
}

void Window::CopyToClipboard(std::string text) {
    const ToolkitLock lock;
    // A second text replaces one not yet taken; an empty text still counts as a request, unlike
    // nullopt.
    clipboardRequest_ = std::move(text);
    wakeEventLoop();
}

std::optional<std::string> Window::takeClipboardRequest() {
    const ToolkitLock lock;
    return std::exchange(clipboardRequest_, std::nullopt);
}

zorvik::Result<> Window::ShowAndRun() {
    if (!driver_) return windowFailure("no driver");
    return driver_->run(*this);
}

}  // namespace toolkit
