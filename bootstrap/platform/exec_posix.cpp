#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "base/quote.hpp"
#include "platform/exec.hpp"

extern char** environ;

namespace zorvik {
namespace {

bool isExecutableFile(const std::string& path) {
    // stat follows symbolic links, so a link to a program counts. Any one of the three execute
    // bits is enough; whether this user may run the file shows only when it is started.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) && (status.st_mode & 0111) != 0;
}

Command describe(const std::vector<std::string>& command, Command::Group group) {
    // An empty command gets an empty name, which lookPath refuses, so start never spawns with an
    // empty argument list.
    const std::string name = command.empty() ? "" : command.front();
    Command described{.args = command, .path = name, .lookup = {}, .group = group};
    if (name.find('/') != std::string::npos) return described;
    if (auto found = lookPath(name)) described.path = *found;
    else described.lookup = std::unexpected(found.error());
    return described;
}

// The signals that end a process unless it handles them, described in the GNU C library's words
// (the last two exist on Linux only).
constexpr std::pair<int, const char*> signalDescriptions[] = {
    {SIGHUP, "Hangup"},
    {SIGINT, "Interrupt"},
    {SIGQUIT, "Quit"},
    {SIGILL, "Illegal instruction"},
    {SIGTRAP, "Trace/breakpoint trap"},
    {SIGABRT, "Aborted"},
    {SIGBUS, "Bus error"},
    {SIGFPE, "Floating point exception"},
    {SIGKILL, "Killed"},
    {SIGUSR1, "User defined signal 1"},
    {SIGSEGV, "Segmentation fault"},
    {SIGUSR2, "User defined signal 2"},
    {SIGPIPE, "Broken pipe"},
    {SIGALRM, "Alarm clock"},
    {SIGTERM, "Terminated"},
    {SIGXCPU, "CPU time limit exceeded"},
    {SIGXFSZ, "File size limit exceeded"},
    {SIGVTALRM, "Virtual timer expired"},
    {SIGPROF, "Profiling timer expired"},
    {SIGIO, "I/O possible"},
    {SIGSYS, "Bad system call"},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "Stack fault"},
#endif
#ifdef SIGPWR
    {SIGPWR, "Power failure"},
#endif
};

std::string signalName(int signal) {
    for (const auto& [number, description] : signalDescriptions)
        if (number == signal) return lowerFirst(description);
    // A number outside the table, say 40, gives "signal 40", which waitFor reports as "signal:
    // signal 40".
    return "signal " + std::to_string(signal);
}

// Starts the described process with its standard streams on the null device. Descriptors
// without close-on-exec, such as a held single-instance lock, are inherited.
Result<pid_t> start(const Command& command) {
    TRY(command.lookup);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (command.group == Command::Group::New) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    std::vector<char*> argv;
    for (const std::string& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, command.path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return fail("fork/exec " + escapedControls(command.path) + ": " + systemReason(rc));
    return pid;
}

Result<> waitFor(pid_t pid) {
    int status = 0;
    // A signal handled by this process can interrupt the wait; it is repeated so that the child is
    // still collected.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return systemFail("wait", std::to_string(pid), errno);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    if (WIFSIGNALED(status)) return fail("signal: " + signalName(WTERMSIG(status)));
    // waitpid is not asked for stopped children, so what is left here is a nonzero exit.
    return fail("exit status " + std::to_string(WEXITSTATUS(status)));
}

}  // namespace

Result<std::string> lookPath(const std::string& name) {
    if (name.empty()) return fail("exec: no command");
    const char* pathVariable = std::getenv("PATH");
    const std::string directories = pathVariable ? pathVariable : "";
    size_t begin = 0;
    while (begin <= directories.size()) {
        size_t end = directories.find(':', begin);
        if (end == std::string::npos) end = directories.size();
        std::string directory = directories.substr(begin, end - begin);
        begin = end + 1;
        if (directory.empty()) directory = ".";
        const std::string candidate = directory + "/" + name;
        if (!isExecutableFile(candidate)) continue;
        // A program found through the working directory is not run: it may be planted there.
        if (directory.front() != '/')
            return fail("exec: \"" + escapedControls(name) +
                        "\": cannot run executable found relative to current directory");
        return candidate;
    }
    return fail("exec: \"" + escapedControls(name) + "\": executable file not found in $PATH");
}

Command ExecNohup(const std::vector<std::string>& command) { return describe(command, Command::Group::New); }

Result<> ExecNohupStart(Wait wait, const std::vector<std::string>& command) {
    const pid_t pid = TRY(start(ExecNohup(command)));
    // Without a wait, success means only that the spawn succeeded.
    if (wait == Wait::No) return {};
    return waitFor(pid);
}

Result<> runCommand(const std::vector<std::string>& command) {
    const pid_t pid = TRY(start(describe(command, Command::Group::Inherit)));
    return waitFor(pid);
}

}  // namespace zorvik
