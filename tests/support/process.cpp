/*
 * Runs child programs through posix_spawn, either to their end with captured output or in the
 * background by process id. runProcess and startProcess prepare the standard streams as file
 * actions, then both hand over to spawn, which adds the working folder and the environment. An id
 * from startProcess is to be reaped once, by stopProcess or by a waitForExit that returns a
 * status, and not used after that. The remaining functions find a free port and place relative
 * paths under the build and source folders.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "base/unique_fd.hpp"
#include "support/loopback.hpp"

extern char** environ;

namespace zorvik::test {
namespace {

// Inherited entries named in changes are left out first and the set ones appended, so no name
// occurs twice: with A=1 inherited, a change of A to 2 yields just "A=2". A nullopt is skipped in
// both loops, which removes the variable.
std::vector<std::string> childEnvironment(const EnvChanges& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (!changes.contains(name)) entries.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (value) entries.push_back(name + "=" + *value);
    return entries;
}

// The pointers lead into texts, which must stay alive and unchanged while they are used. The
// closing null pointer marks the end of the list for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Follows the shell's convention: a child killed by SIGKILL (9) gives 137.
int exitCode(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

pid_t spawn(const std::vector<std::string>& argv, const ProcessOptions& options, posix_spawn_file_actions_t& actions) {
    // File actions run in the order they were added, so the caller's streams are opened before the
    // folder changes: a relative log file is taken from the test's own folder, a relative program
    // path from cwd.
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    std::vector<std::string> args = argv;
    std::vector<std::string> env = childEnvironment(options.env);
    auto argPointers = pointers(args);
    auto envPointers = pointers(env);
    // An executable changes only which file is run; the child still sees argv[0] as its name.
    const std::string& program = options.executable.empty() ? argv.at(0) : options.executable;
    pid_t pid = -1;
    const int rc = program.find('/') == std::string::npos
                       ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argPointers.data(), envPointers.data())
                       : posix_spawn(&pid, program.c_str(), &actions, nullptr, argPointers.data(), envPointers.data());
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    return pid;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    int outPipe[2], errPipe[2];
    // O_CLOEXEC closes the original pipe ends in the child, while its copies made by dup2 as 1 and
    // 2 stay open.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    const pid_t pid = spawn(argv, options, actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends, or the reads below would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);

    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.timeoutSeconds);
    // Both pipes are watched together, since a child blocked on one full pipe would never finish
    // while the parent waited on the other.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Output read before the time-out is kept; a child ended by this kill is reported as 137.
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        // A time-out or an interrupted poll goes back to the deadline check, which works out the
        // remaining time afresh.
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up also leads to a read, because the pipe may still hold data; the read that
            // returns 0 closes it.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips entries with a negative descriptor, and so does the closing loop
                // after the time-out.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int waitStatus = 0;
    waitpid(pid, &waitStatus, 0);
    result.status = exitCode(waitStatus);
    return result;
}

std::string runOrThrow(const std::vector<std::string>& argv, const ProcessOptions& options) {
    ProcessResult result = runProcess(argv, options);
    if (result.status != 0) throw std::runtime_error(argv[0] + " failed: " + result.err);
    return std::move(result.out);
}

pid_t startProcess(const std::vector<std::string>& argv, const ProcessOptions& options, const std::string& logFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string sink = logFile.empty() ? "/dev/null" : logFile;
    posix_spawn_file_actions_addopen(&actions, 1, sink.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Standard error shares the descriptor opened for standard output, so both go to one file in
    // the order written. This has to come after the open.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const pid_t pid = spawn(argv, options, actions);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void stopProcess(pid_t pid) {
    // kill would take 0 as the caller's process group and -1 as every process it may signal, and
    // -1 is a common "not started" value.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Up to 50 checks 100 ms apart give the process about 5 s to end by itself.
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Checks at least once, even with a time-out of 0. After nullopt the process is still running and
// still has to be reaped.
std::optional<int> waitForExit(pid_t pid, double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    do {
        int waitStatus = 0;
        if (waitpid(pid, &waitStatus, WNOHANG) == pid) return exitCode(waitStatus);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

int freeLoopbackPort() {
    // The probe socket gives the port up on return, so that a server can bind it.
    const UniqueFd probe(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return bindToFreeLoopbackPort(probe.get());
}

}  // namespace zorvik::test

namespace zorvik::test {
namespace {
// The path is joined without checking that it exists; an empty relative gives the folder itself
// with a trailing slash.
std::string fromEnvironment(const char* name, const std::string& relative) {
    const char* base = std::getenv(name);
    if (!base) throw std::runtime_error(std::string(name) + " is not set; run the tests through ctest");
    return std::string(base) + "/" + relative;
}
}  // namespace

std::string buildPath(const std::string& relative) { return fromEnvironment("ZORVIK_BUILD_DIR", relative); }
std::string sourcePath(const std::string& relative) { return fromEnvironment("ZORVIK_SOURCE_DIR", relative); }
}  // namespace zorvik::test
