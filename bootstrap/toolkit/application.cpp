/*
 * Sets the quit flag before waking the event loop, so the woken loop can see it.
 */
#include "toolkit/application.hpp"

#include "toolkit/repaint.hpp"

namespace toolkit {

void Application::Quit() {
    quitting_ = true;
    wakeEventLoop();
}

}  // namespace toolkit
