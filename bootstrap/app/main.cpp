#include <cstdio>
#include <cstdlib>

#include "app/panic.hpp"
#include "app/work.hpp"
#include "base/path.hpp"
#include "platform/env.hpp"
#include "platform/single_instance_lock.hpp"
#include "splash/ui.hpp"
#include "update/own_files.hpp"

int main() {
    using namespace zorvik;
    // First, while the working directory is still the one the program was started in.
    bootstrapFile = panicIf(executablePath());
    const std::string installDir = panicIf(InstallDir());
    // A lock held by another instance ends this start silently; any other lock failure
    // lets the run go on unlocked.
    if (installLock.TryLock(joinPath({installDir, lockFileName})) == SingleInstanceLock::State::HeldElsewhere) return 0;
    panicIf(WithUI([&installDir](UI& ui) { work(ui, installDir); }));
    installLock.Release();
    // The work thread may still be blocked in the error dialog or running: end the process
    // without running static destructors under its feet.
    std::fflush(nullptr);
    std::_Exit(0);
}
