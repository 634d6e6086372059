#pragma once

#include <functional>
#include <memory>

#include "toolkit/canvas_object.hpp"
#include "toolkit/input.hpp"

namespace toolkit {

// The root of what a window shows: one content object at the origin, never smaller than the
// content's minimum size, and at most one overlay (a modal dialog) over the whole canvas. The
// window owns one and presents what the painter makes of it.
class Canvas {
public:
    // Takes the content's minimum size at once if that is larger than the current size.
    void SetContent(std::shared_ptr<CanvasObject> content);
    std::shared_ptr<CanvasObject> Content() const;

    // The overlay covers the whole canvas and takes every click and key while it shows; null
    // removes it.
    void SetOverlay(std::shared_ptr<CanvasObject> overlay);
    std::shared_ptr<CanvasObject> Overlay() const;

    void Resize(toolkit::Size size);
    toolkit::Size Size() const;

    // Lays the content out again at its current size, refreshes every object in it and asks for
    // a repaint.
    void Refresh();

    // The hook runs at the start of every frame, on the thread that paints, under the toolkit
    // lock: state that other threads hand over without the lock becomes the objects' state there,
    // once per frame instead of once per change.
    void SetFrameHook(std::function<void()> hook);
    // Runs the frame hook; whoever presents the canvas calls it before each paint.
    void PrepareFrame();

    // A click at a point in canvas units: the top-most tappable object under it, in the overlay
    // while one shows, else in the content, is tapped.
    void Tapped(toolkit::Position at);
    // A key goes to the overlay when it handles keys.
    void TypedKey(Key key);

private:
    void fitContent();

    std::shared_ptr<CanvasObject> content_;
    std::shared_ptr<CanvasObject> overlay_;
    toolkit::Size size_;
    std::function<void()> frameHook_;
};

}  // namespace toolkit
