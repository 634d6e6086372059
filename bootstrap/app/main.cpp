#include <cstdio>
#include <cstdlib>

#include "base/path.hpp"
#include "env.hpp"
#include "install_lock.hpp"
#include "ui.hpp"
#include "work.hpp"

int main() {
    using namespace zorvik;
    const std::string installDir = InstallDir();
    // A lock held by another instance ends this start silently; any other lock failure
    // lets the run go on unlocked.
    if (installLock.TryLock(joinPath({installDir, "bootstrap.lock"})) == InstallLock::State::HeldElsewhere) return 0;
    WithUI([&installDir](UI& ui) { work(ui, installDir); });
    installLock.Release();
    // The work thread may still be blocked in the error dialog or running: end the process
    // without running static destructors under its feet.
    std::fflush(nullptr);
    std::_Exit(0);
}
