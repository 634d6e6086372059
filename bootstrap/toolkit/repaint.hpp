#pragma once

#include <functional>

namespace toolkit {

class CanvasObject;

// Asks whoever presents the canvas to paint again. Painting happens at display rate, so a request
// only marks the picture stale; it may be made from any thread.
void requestRepaint(const CanvasObject& object);
// Asks the event loop to look at the window again: its size, position, content or quitting.
// Never waits for a paint in progress.
void wakeEventLoop();

// The window layer installs the hook that wakes its event loop; without one, requests are dropped.
// Once this returns, the hook it replaced runs no more.
void setRepaintHook(std::function<void()> hook);

// Called on the UI thread after every frame has been handed to the screen; for measurements.
void setPresentedHook(std::function<void()> hook);
void framePresented();

}  // namespace toolkit
