// The program as a process: start-up aborts, the single-instance lock, the executable path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;

// Suits starts that end by themselves, since it presses no key and waits at most 60 seconds. An
// env entry holding nullopt unsets that variable.
ProcessResult runBootstrap(const test::EnvChanges& env) {
    return test::runProcess({test::buildPath("bootstrap/app/zorvik-bootstrap")}, {.env = env, .timeoutSeconds = 60});
}

// A status left empty means the program had not ended in time, so comparing it with 0 fails.
struct WindowRun {
    std::optional<int> status;
    bool sawWindow = false;
    std::string output;  // standard output and error
};

// Runs the program on a display of its own and presses Return in its window until it ends, as a
// user closes the error dialog (tests reach no content server).
WindowRun runClosingTheDialog(const std::string& home) {
    // The limit adds up only the pauses, about 300 of 0.1 seconds; the time xdotool takes comes on
    // top.
    constexpr double timeoutSeconds = 30;
    constexpr double pollSeconds = 0.1;
    // Declared before the program starts, so the display stays up until the program has ended or
    // been stopped.
    const test::Xvfb xvfb;
    test::EnvChanges env = xvfb.env();
    env["HOME"] = home;
    const test::TempDir logDir;
    const std::string log = logDir / "output";
    const pid_t pid = test::startProcess({test::buildPath("bootstrap/app/zorvik-bootstrap")}, {.env = env}, log);
    WindowRun run;
    for (double waited = 0; waited < timeoutSeconds && !run.status; waited += pollSeconds) {
        // Until the window exists the search fails, and the loop merely waits and asks again.
        const auto window = test::runProcess({"xdotool", "search", "--name", "Zorvik Client"}, {.env = xvfb.env()});
        if (window.status == 0) {
            // The search may list several windows, one per line; only the first is used.
            run.sawWindow = true;
            // Fails once the keypress has ended the program and its window.
            test::runProcess({"xdotool", "windowfocus", window.out.substr(0, window.out.find('\n')), "key", "Return"},
                             {.env = xvfb.env()});
        }
        // Waiting for the exit is also the pause between two searches.
        run.status = test::waitForExit(pid, pollSeconds);
    }
    // Keeps a hanging program from outliving the test; its status stays empty.
    if (!run.status) test::stopProcess(pid);
    run.output = test::readFile(log);
    return run;
}

// The whole of standard error is compared, so one more line of output would fail the test.
TEST(Entry, HomeUnsetAbortsWithStatus2) {
    const ProcessResult run = runBootstrap({{"HOME", std::nullopt}});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "$HOME is not defined\n");
}

// The temporary directory exists but "missing" inside it does not, so creating .minecraft fails:
// the program does not create the home directory itself.
TEST(Entry, MissingParentOfTheGameDirectoryAborts) {
    test::TempDir dir;
    const std::string home = dir / "missing";
    const ProcessResult run = runBootstrap({{"HOME", home}});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "unable to create minecraft directory (home: " + home + " err: mkdir " + home +
                           "/.minecraft: no such file or directory)\n");
}

// The plain file lets the first mkdir pass as already existing, so the failure shows one level
// deeper, with the install directory's message.
TEST(Entry, FileInPlaceOfTheGameDirectoryAbortsAtTheInstallDirectory) {
    test::TempDir dir;
    test::writeFile(dir / ".minecraft", "");
    const ProcessResult run = runBootstrap({{"HOME", dir.path()}});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "unable to create install directory (minecraft: " + dir.path() + "/.minecraft err: mkdir " +
                           dir.path() + "/.minecraft/zorvik: not a directory)\n");
}

TEST(Entry, SecondStartEndsSilentlyWhileTheLockIsHeld) {
    test::TempDir dir;
    fs::create_directories(dir / ".minecraft/zorvik");
    const std::string lockPath = dir / ".minecraft/zorvik/bootstrap.lock";
    // O_CLOEXEC keeps the descriptor out of the started program, which has to open the file itself
    // and then meets the lock held here.
    const int fd = open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const ProcessResult run = runBootstrap({{"HOME", dir.path()}});
    // Closing releases the lock, so it must wait until the program has ended.
    close(fd);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

// The lock file stays behind after the run, so its mode can be read then. A usual umask of 022
// takes nothing from 0600, while a file created as 0666 would show up as 0644.
TEST(Entry, CreatesTheLockFileForTheOwnerOnly) {
    test::TempDir dir;
    const WindowRun run = runClosingTheDialog(dir.path());
    EXPECT_EQ(run.status, 0) << run.output;
    const auto perms = fs::status(dir / ".minecraft/zorvik/bootstrap.lock").permissions();
    EXPECT_EQ(perms, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Entry, AnUnusableLockFileLetsTheRunGoOnUnlocked) {
    test::TempDir dir;
    // A folder in its place cannot be opened as the lock file (root reads every file).
    fs::create_directories(dir / ".minecraft/zorvik/bootstrap.lock");
    const WindowRun run = runClosingTheDialog(dir.path());
    // Status 0 alone would also fit the silent end of a second start; the window tells the two
    // apart.
    EXPECT_TRUE(run.sawWindow) << "the run went on and showed its outcome: " << run.output;
    EXPECT_EQ(run.status, 0);
}

// With both display variables unset no window can open. Only the start of the message is compared,
// as the rest is left to the toolkit.
TEST(Entry, WithoutADisplayTheToolkitsFailureEndsTheStart) {
    test::TempDir dir;
    const ProcessResult run =
        runBootstrap({{"HOME", dir.path()}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.starts_with("toolkit: cannot open a window: X11: ")) << run.err;
}

// Two copies of a tool that prints bootstrapFile are started by different spellings, with the
// temporary directory as working directory. The expected paths show that completion works on the
// text alone: "./sub/../tool" loses its "./" but keeps "sub/..", and the link is not replaced by
// its target.
TEST(Entry, ExecutablePathIsCompletedFromTheStartDirectory) {
    test::TempDir dir;
    fs::create_directories(dir / "sub");
    const std::string tool = test::buildPath("tests/platform/print_bootstrap_file");
    fs::copy_file(tool, dir / "tool");
    fs::copy_file(tool, dir / "sub/tool");
    fs::create_symlink(dir / "tool", dir / "link");
    fs::permissions(dir / "tool", fs::perms::owner_all);
    fs::permissions(dir / "sub/tool", fs::perms::owner_all);
    struct Case {
        std::string startedAs;
        std::string want;
    };
    const Case cases[] = {
        {"./tool", dir / "tool"},                // "./" dropped
        {"sub/tool", dir / "sub/tool"},          // relative, joined onto the start directory
        {"./sub/../tool", dir / "sub/../tool"},  // nothing else is cleaned
        {dir / "link", dir / "link"},            // absolute stays, even through a link
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startedAs);
        const ProcessResult run = test::runProcess({c.startedAs}, {.cwd = dir.path(), .executable = c.startedAs});
        EXPECT_EQ(run.out, c.want + "\n");
    }
}

}  // namespace
}  // namespace zorvik
