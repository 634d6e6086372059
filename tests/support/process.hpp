#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::test {

// Changes to the test's own environment for a child: a value sets, nullopt removes.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

struct ProcessOptions {
    EnvChanges env;
    std::string cwd;         // empty: the test's own
    std::string executable;  // empty: argv[0], looked up on PATH
    double timeoutSeconds = 60;
};

// Runs a program to its end with its output captured; killed when the time-out passes.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
// Runs a program to its end and returns its standard output; throws with its error output when
// it fails.
std::string runOrThrow(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Starts a program in the background with standard streams on the null device (or into the
// given log file); the caller stops it with stopProcess.
pid_t startProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {},
                   const std::string& logFile = "");
// Stops a process by its id (SIGTERM, then SIGKILL after a grace period) and reaps it.
void stopProcess(pid_t pid);
// Reaps a started process once it has ended: its status as in ProcessResult, or nullopt while it
// still runs when the time-out passes.
std::optional<int> waitForExit(pid_t pid, double timeoutSeconds);

// A TCP port on 127.0.0.1 that was free a moment ago.
int freeLoopbackPort();

}  // namespace zorvik::test

namespace zorvik::test {
// A path inside the build tree (ZORVIK_BUILD_DIR, set by ctest).
std::string buildPath(const std::string& relative);
// A path inside the source tree (ZORVIK_SOURCE_DIR, set by ctest).
std::string sourcePath(const std::string& relative);
}  // namespace zorvik::test
