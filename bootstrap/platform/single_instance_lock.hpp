#pragma once

#include <atomic>
#include <string>

namespace zorvik {

// The single-instance lock: an exclusive flock on a file in the install directory. Its
// descriptor is inherited by the commands the run starts, which keeps the lock held while
// they live.
class SingleInstanceLock {
public:
    enum class State { Held, HeldElsewhere, Failed };

    // Opens (creating, 0600) and locks the file without waiting.
    State TryLock(const std::string& path);
    // Closes the descriptor if held; takes effect once, from whichever thread comes first.
    void Release();
    // Whether this process holds the lock now.
    bool IsHeld() const { return fd_.load() >= 0; }

private:
    std::atomic<int> fd_{-1};
};

// The process-wide lock, released by the first fork step or by the entry at the end.
extern SingleInstanceLock installLock;

}  // namespace zorvik
