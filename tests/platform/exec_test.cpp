/*
 * Runs small real programs through runCommand and ExecNohupStart and compares the outcome text
 * word for word. The fixture fills a temporary folder with shell scripts, makes it the working
 * directory and puts its two bin folders last on PATH, so a bare name is looked up there. Scripts
 * that have to show their surroundings write them to a file named by their first argument, and the
 * test reads that file back.
 */
#include "platform/exec.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

class Exec : public ::testing::Test {
protected:
    // The change of folder comes first because scripts are also run by relative names such as
    // "bin/tool". If it fails, the test body does not run.
    void SetUp() override {
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "bin2/tool");  // a folder is never the program
        script("bin/tool", "exit 0");
        script("bin/fails", "exit 3");
        // $$ is the shell itself, so the command ends by a signal and has no exit status to
        // report.
        script("bin/killed", "kill -TERM $$");
        // Writes three lines: the working directory, where standard output points, and the process
        // group, which is field 5 of the stat file. Inside $(...) $$ still names the main shell,
        // so the link read is the script's own output and not the pipe of the substitution.
        script("bin/mark",
               "out=$(readlink /proc/$$/fd/1); pwd > \"$1\"; echo $out >> \"$1\"; cut -d\" \" -f5 /proc/$$/stat >> "
               "\"$1\"");
        test::writeFile(dir / "bin/plain", "not a program");
    }

    void script(const std::string& name, const std::string& body) {
        test::writeFile(dir / name, "#!/bin/sh\n" + body + "\n");
        fs::permissions(dir / name, fs::perms::owner_all);
    }

    // Must stay declared before path, whose initializer builds on it.
    test::TempDir dir;
    // bin2 stands before bin, so a lookup of "tool" meets the folder of that name first and has to
    // go on to the script.
    test::ScopedEnv path{"PATH", "/usr/bin:/bin:" + dir / "bin2" + ":" + dir / "bin"};
};

TEST_F(Exec, RunsToCompletionAndReportsTheOutcome) {
    struct Case {
        const char* name;
        std::vector<std::string> command;
        std::string want;  // "" for success
    };
    // The file "plain" appears twice on purpose: by bare name the lookup passes over it and finds
    // nothing, while with a slash there is no lookup and the system's own refusal is reported.
    const Case cases[] = {
        {"found on PATH past a folder of the same name", {"tool"}, ""},
        {"exit status", {"fails"}, "exit status 3"},
        {"signal, lower-case name", {"killed"}, "signal: terminated"},
        {"empty name", {""}, "exec: no command"},
        {"not on PATH", {"nowhere-to-be-found"}, "exec: \"nowhere-to-be-found\": executable file not found in $PATH"},
        {"file without execute bits is skipped", {"plain"}, "exec: \"plain\": executable file not found in $PATH"},
        {"name with a slash is used unchanged", {"./missing"}, "fork/exec ./missing: no such file or directory"},
        {"refused by the system", {"bin/plain"}, "fork/exec bin/plain: permission denied"},
        {"relative name with a slash runs", {"bin/tool"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<> ran = runCommand(c.command);
        EXPECT_EQ(ran ? "" : ran.error().text, c.want);
        if (!ran) {
            EXPECT_FALSE(ran.error().isNetwork());
        }
    }
}

TEST_F(Exec, RefusesAProgramFoundThroughARelativePathEntry) {
    setenv("PATH", "bin", 1);
    EXPECT_EQ(runCommand({"tool"}).error().text,
              "exec: \"tool\": cannot run executable found relative to current directory");
    setenv("PATH", ":/usr/bin", 1);  // an empty entry is the working directory
    fs::copy_file(dir / "bin/tool", dir / "here");
    EXPECT_EQ(runCommand({"here"}).error().text,
              "exec: \"here\": cannot run executable found relative to current directory");
}

// Every signal that ends a process by default is named as the Linux C library describes it.
TEST_F(Exec, NamesTheSignalThatEndedTheCommand) {
    const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                           SIGKILL, SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT,
                           SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
    // Python ignores some of these by default; the core dumps are not wanted.
    const std::string raise =
        "import os, resource, signal, sys\n"
        "n = int(sys.argv[1])\n"
        "resource.setrlimit(resource.RLIMIT_CORE, (0, 0))\n"
        "if n != signal.SIGKILL: signal.signal(n, signal.SIG_DFL)\n"
        "os.kill(os.getpid(), n)\n";
    for (const int signal : signals) {
        SCOPED_TRACE(signal);
        // With -c, the argument after the program text is sys.argv[1], here the signal number.
        // SIGKILL is left out of the reset because its handling cannot be changed.
        const Result<> ran = runCommand({"python3", "-c", raise, std::to_string(signal)});
        ASSERT_FALSE(ran.has_value());
        // SIGTERM is described as "Terminated", which gives "signal: terminated", the same text
        // the killed script yields.
        EXPECT_EQ(ran.error().text, "signal: " + lowerFirst(sigdescr_np(signal)));
    }
}

TEST_F(Exec, CommandRunsInTheWorkingDirectoryWithNullStreamsInOurGroup) {
    ASSERT_TRUE(runCommand({"mark", "out"}).has_value());
    const std::string out = test::readFile(dir / "out");
    // The lines come in the order mark wrote them. Finding the file under dir already shows that
    // the relative name "out" was resolved in our working directory.
    EXPECT_EQ(out, fs::current_path().string() + "\n/dev/null\n" + std::to_string(getpgrp()) + "\n");
}

TEST_F(Exec, DetachedStartGetsItsOwnProcessGroupAndIsNotWaitedFor) {
    // The command holds on until a file appears that the test writes only once the start has
    // returned: a start that waited would return after the command's own minute is up.
    script("bin/linger",
           "cut -d\" \" -f5 /proc/$$/stat > \"$1.tmp\"; echo $$ >> \"$1.tmp\"; mv \"$1.tmp\" \"$1\"\n"
           "i=0; while [ ! -e \"$1.release\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done");
    ASSERT_TRUE(ExecNohupStart(Wait::No, {"linger", dir / "group"}).has_value());
    while (!fs::exists(dir / "group")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The script renames a finished temporary file into place, so once the name exists both
    // numbers are in it.
    std::istringstream lines(test::readFile(dir / "group"));
    pid_t group = 0, pid = 0;
    lines >> group >> pid;
    // A process whose group number equals its own process number leads that group.
    EXPECT_EQ(group, pid);
    EXPECT_NE(group, getpgrp());
    std::istringstream stat(test::readFile("/proc/" + std::to_string(pid) + "/stat"));
    std::string ignored, state;
    // The third field of the stat file is the state; "Z" would be a process that has ended and
    // awaits collection. Splitting at spaces works because the script's name has none.
    stat >> ignored >> ignored >> state;
    EXPECT_NE(state, "Z") << "the command still runs after the start returned";
    test::writeFile(dir / "group.release", "");
    kill(pid, SIGKILL);
}

TEST_F(Exec, DetachedStartReportsLookupAndStartFailures) {
    // Even without waiting, a failure before the program runs is returned at once; an exit status
    // needs Wait::ForExit.
    EXPECT_EQ(ExecNohupStart(Wait::No, {""}).error().text, "exec: no command");
    EXPECT_EQ(ExecNohupStart(Wait::No, {"/no/such/program"}).error().text,
              "fork/exec /no/such/program: no such file or directory");
    EXPECT_EQ(ExecNohupStart(Wait::ForExit, {"fails"}).error().text, "exit status 3");
}

}  // namespace
}  // namespace zorvik
