#pragma once

#include <mutex>

namespace toolkit {

// The one toolkit lock. Objects are changed on the work thread while the UI thread lays them out
// and paints them, so every change from outside the UI thread, every layout and every paint runs
// under it. It is recursive because a refresh lays out, which asks minimum sizes, which may
// refresh again.
std::recursive_mutex& toolkitMutex();

class ToolkitLock {
public:
    ToolkitLock() : guard_(toolkitMutex()) {}

private:
    std::lock_guard<std::recursive_mutex> guard_;
};

}  // namespace toolkit
