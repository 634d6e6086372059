/*
 * Holds a window's content and overlay, keeps both fitted to the canvas size and routes clicks and
 * keys into them. Setters and Resize store the new state, run fitContent and then wake the event
 * loop, all under the toolkit lock. Clicks descend the object tree from the overlay, or from the
 * content when there is none.
 */
#include "toolkit/canvas.hpp"

#include "toolkit/container.hpp"
#include "toolkit/lock.hpp"
#include "toolkit/repaint.hpp"
#include "toolkit/widget.hpp"

namespace toolkit {
namespace {

// The top-most tappable object under a point given in the coordinates of the object's parent.
Tappable* tappableAt(CanvasObject& object, Position at) {
    if (!object.Visible()) return nullptr;
    // Converts to the object's own coordinates, which its children are placed in: with the object
    // at (10, 10), a click at (30, 20) becomes (20, 10). The bounds test below is half-open, so a
    // point exactly on the right or bottom edge misses.
    const Position inside{at.x - object.Position().x, at.y - object.Position().y};
    const Size size = object.Size();
    if (inside.x < 0 || inside.y < 0 || inside.x >= size.width || inside.y >= size.height) return nullptr;
    const Objects* children = nullptr;
    if (auto* container = dynamic_cast<Container*>(&object)) children = &container->Objects();
    if (auto* widget = dynamic_cast<Widget*>(&object)) children = &widget->Renderer().Objects();
    // Later children are painted on top, so the search runs backwards. A child without a tappable
    // hit does not block the siblings beneath it.
    if (children)
        for (auto child = children->rbegin(); child != children->rend(); ++child)
            if (Tappable* hit = tappableAt(**child, inside)) return hit;
    return dynamic_cast<Tappable*>(&object);
}

}  // namespace

void Canvas::SetContent(std::shared_ptr<CanvasObject> content) {
    const ToolkitLock lock;
    content_ = std::move(content);
    fitContent();
    wakeEventLoop();
}

std::shared_ptr<CanvasObject> Canvas::Content() const {
    const ToolkitLock lock;
    return content_;
}

void Canvas::SetOverlay(std::shared_ptr<CanvasObject> overlay) {
    const ToolkitLock lock;
    overlay_ = std::move(overlay);
    fitContent();
    wakeEventLoop();
}

std::shared_ptr<CanvasObject> Canvas::Overlay() const {
    const ToolkitLock lock;
    return overlay_;
}

void Canvas::Resize(toolkit::Size size) {
    const ToolkitLock lock;
    size_ = size;
    fitContent();
    wakeEventLoop();
}

Size Canvas::Size() const {
    const ToolkitLock lock;
    return size_;
}

void Canvas::Refresh() {
    const ToolkitLock lock;
    if (content_) content_->Refresh();
}

void Canvas::SetFrameHook(std::function<void()> hook) {
    const ToolkitLock lock;
    frameHook_ = std::move(hook);
}

void Canvas::PrepareFrame() {
    const ToolkitLock lock;
    if (frameHook_) frameHook_();
}

void Canvas::Tapped(toolkit::Position at) {
    const ToolkitLock lock;
    // While an overlay is set the content is never searched, even when the click hits nothing
    // tappable in the overlay.
    const auto& target = overlay_ ? overlay_ : content_;
    if (!target) return;
    if (Tappable* hit = tappableAt(*target, at)) hit->Tapped();
}

void Canvas::TypedKey(Key key) {
    const ToolkitLock lock;
    // Casting a null overlay gives null, so without an overlay the key is dropped.
    if (auto* handler = dynamic_cast<KeyHandler*>(overlay_.get())) handler->TypedKey(key);
}

void Canvas::fitContent() {
    if (content_) {
        // Only the content's minimum can enlarge the canvas: a size of 200 × 400 with a minimum of
        // 300 × 200 becomes 300 × 400. The overlay comes afterwards so that it gets the enlarged
        // size.
        size_ = size_.max(content_->MinSize());
        content_->Move({0, 0});
        content_->Resize(size_);
    }
    if (overlay_) {
        overlay_->Move({0, 0});
        overlay_->Resize(size_);
    }
}

}  // namespace toolkit
