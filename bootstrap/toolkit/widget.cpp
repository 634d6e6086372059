/*
 * Keeps a widget's geometry and visibility behind the toolkit lock and passes size and refresh
 * work to its renderer. Methods that call Renderer() already hold the lock when it takes it again,
 * so ToolkitLock has to nest on one thread.
 */
#include "toolkit/widget.hpp"

#include "toolkit/lock.hpp"
#include "toolkit/repaint.hpp"

namespace toolkit {

WidgetRenderer& WidgetBase::Renderer() {
    const ToolkitLock lock;
    // Creation waits for first use because CreateRenderer is virtual: a call from the base
    // constructor could not reach the derived class.
    if (!renderer_) renderer_ = CreateRenderer();
    return *renderer_;
}

Size WidgetBase::MinSize() {
    const ToolkitLock lock;
    return Renderer().MinSize();
}

void WidgetBase::Move(toolkit::Position position) {
    const ToolkitLock lock;
    position_ = position;
}

Position WidgetBase::Position() const {
    const ToolkitLock lock;
    return position_;
}

void WidgetBase::Resize(toolkit::Size size) {
    const ToolkitLock lock;
    // An unchanged size costs no layout and does not create a renderer.
    if (size == size_) return;
    size_ = size;
    Renderer().Layout(size);
}

Size WidgetBase::Size() const {
    const ToolkitLock lock;
    return size_;
}

void WidgetBase::Show() {
    const ToolkitLock lock;
    hidden_ = false;
    requestRepaint(*this);
}

void WidgetBase::Hide() {
    const ToolkitLock lock;
    hidden_ = true;
    requestRepaint(*this);
}

bool WidgetBase::Visible() const {
    const ToolkitLock lock;
    return !hidden_;
}

void WidgetBase::Refresh() {
    const ToolkitLock lock;
    Renderer().Refresh();
}

}  // namespace toolkit
