#pragma once

#include <optional>
#include <string>

#include "base/error.hpp"
#include "toolkit/canvas.hpp"

namespace toolkit {

class Driver;

enum class Sizing { Resizable, Fixed };
enum class Decoration { Framed, Undecorated };
// A transparent framebuffer has an alpha channel: where the painted canvas is transparent, the
// desktop behind the window shows through (given a compositing manager).
enum class Framebuffer { Opaque, Transparent };

// A top-level window. Everything but ShowAndRun works without a native window, from any thread:
// the event loop applies the window's state to the native window when it is realised and
// whenever it changes.
class Window {
public:
    Window() = default;
    Window(Driver& driver, Decoration decoration) : driver_(&driver), decoration_(decoration) {}

    void SetTitle(std::string title);
    std::string Title() const;
    void SetFixedSize(Sizing sizing);
    Sizing FixedSize() const;
    toolkit::Decoration Decoration() const { return decoration_; }
    // Takes effect when the window is realised.
    void SetFramebuffer(toolkit::Framebuffer framebuffer);
    toolkit::Framebuffer Framebuffer() const;

    // The canvas takes the size, or the content's minimum size where that is larger.
    void Resize(Size size);
    void SetContent(std::shared_ptr<CanvasObject> content);
    std::shared_ptr<CanvasObject> Content() const;
    // Centres the window on the screen now, or when it is realised.
    void CenterOnScreen();
    // The event loop's part: whether a centring is pending, cleared by asking.
    bool takeCenterRequest();
    // Puts the text on the system's clipboard now, or when the window is realised.
    void CopyToClipboard(std::string text);
    // The event loop's part: the text to put on the clipboard, if any, cleared by asking.
    std::optional<std::string> takeClipboardRequest();

    // Realises and shows the window and runs the event loop on the calling thread until the
    // application quits; a close request from the window system quits it. Fails with
    // "toolkit: cannot open a window: <reason>".
    zorvik::Result<> ShowAndRun();

    toolkit::Canvas& Canvas() { return canvas_; }

private:
    Driver* driver_ = nullptr;
    toolkit::Decoration decoration_ = Decoration::Framed;
    Sizing sizing_ = Sizing::Resizable;
    toolkit::Framebuffer framebuffer_ = Framebuffer::Opaque;
    std::string title_;
    bool centerRequested_ = false;
    std::optional<std::string> clipboardRequest_;
    toolkit::Canvas canvas_;
};

}  // namespace toolkit
