// The real program against nginx on loopback, attacked through its starts: killed with SIGKILL
// in every phase of a run (into an empty install and over an older one) and then started
// again without faults; started eight times at once; started during a launch's pause. The
// install must always end equal to a clean one. Phases are told apart by what the run leaves on
// disk, polled while it runs; the short moments of checking a payload's signature and of
// recording it are stretched by strace's delay injection.
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "support/content_server.hpp"
#include "support/process.hpp"
#include "support/program_variant.hpp"
#include "support/xvfb.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A tree of small files beside one big incompressible one, listed in name order so that
// "zz-last" is the archive's last entry; as tar.zst.
std::string gameArchive(const test::TempDir& work, const std::string& version, int files, int bigMegabytes) {
    const fs::path tree = work / ("game-" + version);
    fs::create_directories(tree / "lib");
    for (int i = 0; i < files; ++i)
        test::writeFile(tree / "lib" / ("f" + std::to_string(i)), version + " " + std::to_string(i));
    test::writeFile(tree / "zz-last", version);
    fs::create_symlink("lib/f0", tree / "link");
    const std::string archive = work / ("game-" + version + ".tar.zst");
    test::runOrThrow({"sh", "-c",
                      "head -c " + std::to_string(bigMegabytes) +
                          "M /dev/urandom > big.bin && chmod 600 big.bin && "
                          "tar --sort=name -cf - . | zstd -q -1 -o " +
                          archive},
                     {.cwd = tree});
    return test::readFile(archive);
}

// The name a run gives a payload while it downloads, or its signature file while it is written:
// the destination or its signature file, ".", 19 decimal digits; or the name a download is kept
// under across runs, ".", the 64 hexadecimal digits of its signature's digest.
bool isTemporaryNameOf(const std::string& name, const std::string& file) {
    static const std::regex suffix(R"(\.[0-9]{19}|\.[0-9a-f]{64})");
    return name.starts_with(file) && std::regex_match(name.substr(file.size()), suffix);
}

// Every entry beneath the root but the run's temporary files (downloads, signature files and the
// kept manifest's), which go to temporaries, and its log, which every start adds to.
std::map<std::string, std::string> snapshot(const std::string& root, std::vector<std::string>* temporaries = nullptr) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();
        // The record of an indexed install holds the times of that install's files.
        if (name == "bootstrap.log" || name == "game/._bootstrap/installed") continue;
        if (std::ranges::any_of(
                std::initializer_list<const char*>{"game", "game.gpg", "notes.txt", "notes.txt.gpg",
                                                   "bootstrap.manifest.yml", "bootstrap.manifest.yml.gpg"},
                [&](const char* file) { return isTemporaryNameOf(name, file); })) {
            if (temporaries) temporaries->push_back(entry.path());
            continue;
        }
        const fs::file_status status = entry.symlink_status();
        const auto mode = std::to_string(static_cast<int>(status.permissions()) & 07777);
        if (fs::is_symlink(status)) entries[name] = "l " + fs::read_symlink(entry.path()).string();
        else if (fs::is_directory(status)) entries[name] = "d " + mode;
        else entries[name] = "f " + mode + " " + std::to_string(std::hash<std::string>{}(test::readFile(entry.path())));
    }
    return entries;
}

bool lockIsFree(const std::string& lockFile) {
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

std::uintmax_t sizeOr(const fs::path& path, std::uintmax_t none) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? none : size;
}

enum class Phase { Start, Download, Verify, Unpack, RecordSignature, Command, Later };
constexpr const char* phaseNames[] = {"start-up and signatures", "download",       "verify", "unpack",
                                      "record signature",        "waited command", "later"};

// A kill point: the phase aimed at and how far into it.
struct KillPoint {
    Phase phase;
    double depth;  // 0..1 within the phase
    bool overOlder;
};

class RealProgram : public testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = new Shared;
        Shared& s = *shared;
        test::writeFile(s.work / "ring.asc", s.key.publicRing);
        s.program = test::buildVariant("reliability", s.server.host(), s.work / "ring.asc");
        const std::string v1 = gameArchive(s.work, "v1", 300, 2);
        const std::string v2 = gameArchive(s.work, "v2", 1500, 16);
        s.gameSize = v2.size();

        s.server.publish("v1:\n  - {src: " + s.server.url("game.tar.zst") + ", dst: game}\n", {{"game.tar.zst", v1}},
                         s.key);
        s.installOlder(s.older.path());
        s.server.publish(
            "v1:\n"
            "  - {src: " +
                s.server.url("game.tar.zst") +
                ", dst: game}\n"
                "  - {src: " +
                s.server.url("notes.txt") +
                ", dst: notes.txt}\n"
                "  - command: [/bin/sh, -c, 'echo started > command.log; sleep 0.5; echo done > command.done']\n",
            {{"game.tar.zst", v2}, {"notes.txt", "notes v2\n"}}, s.key);
        s.clean = s.installClean();
        s.newSignature = test::readFile(s.server.tree() + "/game.tar.zst.gpg");
    }
    static void TearDownTestSuite() { delete shared; }

    struct Shared {
        test::TempDir work;
        test::Xvfb xvfb;
        test::ContentServer server;
        test::OpenPgpKey key = test::testKey("product");
        std::string program;
        std::uintmax_t gameSize = 0;
        static constexpr std::uintmax_t olderBigSize = 2 << 20;
        std::string newSignature;
        test::TempDir older;  // a home with the older release installed
        std::map<std::string, std::string> clean;

        test::EnvChanges env(const std::string& home) const {
            test::EnvChanges changes = xvfb.env();
            changes["HOME"] = home;
            return changes;
        }
        pid_t start(const std::string& home, const std::string& log = "") const {
            return test::startProcess({program}, {.env = env(home)}, log);
        }
        int run(const std::string& home) const { return test::waitForExit(start(home), 120).value_or(-1); }
        // Payload requests for the game logged since the last call.
        std::vector<std::string> newGameRequests() {
            static const std::regex download(R"(GET /game\.tar\.zst\?[0-9a-f]{64} )");
            const auto log = server.nginx().accessLog(seen);
            std::vector<std::string> requests;
            std::copy_if(log.begin() + static_cast<long>(seen), log.end(), std::back_inserter(requests),
                         [](const std::string& line) { return std::regex_search(line, download); });
            seen = log.size();
            return requests;
        }
        size_t newGameDownloads() { return newGameRequests().size(); }
        size_t seen = 0;
        void installOlder(const std::string& home) const {
            fs::create_directories(home + "/Documents");
            EXPECT_EQ(run(home), 0);
        }
        std::map<std::string, std::string> installClean() const {
            const test::TempDir home;
            fs::create_directories(home / "Documents");
            EXPECT_EQ(run(home.path()), 0);
            return snapshot(home / ".minecraft/zorvik");
        }
    };
    static inline Shared* shared = nullptr;

    // An empty home, or one with the older release installed.
    static void prepareHome(const test::TempDir& home, bool overOlder) {
        if (overOlder) {
            fs::copy(shared->older.path(), home.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
            fs::remove(home / "Documents/Zorvik Client");
        } else {
            fs::create_directories(home / "Documents");
        }
    }

    // Starts the program, throttled, into the home; kills it once the point is reached (or lets
    // it end); returns the phase the run was in when it died.
    Phase killAt(const KillPoint& point, const std::string& home) const {
        const Shared& s = *shared;
        const fs::path install = home + "/.minecraft/zorvik";
        s.server.nginx().throttle(true);
        std::vector<std::string> argv = {s.program};
        // Every flush, so that a kill can land while the signature's temporary file is written
        // and before it is renamed (strace matches a rename by its first path only, which holds
        // the time); the first look at the destination once the payload is in, so that one can
        // land between checking its signature and unpacking it.
        if (point.phase == Phase::RecordSignature) argv = holding("fsync", "", s.program);
        if (point.phase == Phase::Verify) argv = holding("newfstatat", "game", s.program);
        const pid_t started = test::startProcess(argv, {.env = s.env(home)});
        const auto begin = Clock::now();
        pid_t victim = started;
        while (Clock::now() - begin < std::chrono::seconds(60)) {
            if (victim == started && argv.size() > 1) victim = childOf(started).value_or(started);
            if (reached(point, install, Clock::now() - begin)) break;
            if (test::waitForExit(started, 0).has_value()) return Phase::Later;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ::kill(victim, SIGKILL);
        const Phase died = phaseOf(install);
        test::waitForExit(started, 30);
        s.server.nginx().throttle(false);
        return died;
    }

    // The program under strace, which holds every call of the system call on the path (on any
    // path when it is empty) for 0.4 s after it was made.
    static std::vector<std::string> holding(const std::string& call, const std::string& path,
                                            const std::string& program) {
        std::vector<std::string> argv = {
            "strace",        "-f", "-qq",           "-o", "/dev/null",
            "--seccomp-bpf", "-e", "trace=" + call, "-e", "inject=" + call + ":delay_exit=400000"};
        if (!path.empty()) argv.insert(argv.end(), {"-P", path});
        argv.push_back(program);
        return argv;
    }

    static std::optional<pid_t> childOf(pid_t parent) {
        std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
        pid_t child = 0;
        if (children >> child) return child;
        return std::nullopt;
    }

    // The temporary file of the destination, or of its signature file ("game.gpg").
    static std::optional<fs::path> temporaryFile(const fs::path& install, const std::string& file) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(install, error))
            if (isTemporaryNameOf(entry.path().filename().string(), file)) return entry.path();
        return std::nullopt;
    }

    // True once the run is at the point.
    static bool reached(const KillPoint& point, const fs::path& install, Clock::duration elapsed) {
        switch (point.phase) {
            case Phase::Start:
                return elapsed >= std::chrono::milliseconds(static_cast<int>(2 + 40 * point.depth));
            case Phase::Download: {
                const auto download = temporaryFile(install, "game");
                return download && sizeOr(*download, 0) >=
                                       static_cast<std::uintmax_t>(point.depth * static_cast<double>(shared->gameSize));
            }
            case Phase::Unpack:
                return phaseOf(install) == Phase::Unpack &&
                       fs::exists(install / "game/lib" / ("f" + std::to_string(static_cast<int>(1500 * point.depth))));
            default:
                return phaseOf(install) == point.phase;
        }
    }

    // The phase a run is in, read from what it has left so far.
    static Phase phaseOf(const fs::path& install) {
        if (fs::exists(install / "command.log"))
            return fs::exists(install / "command.done") ? Phase::Later : Phase::Command;
        if (temporaryFile(install, "game.gpg")) return Phase::RecordSignature;
        if (test::fileContent(install / "game.gpg") == shared->newSignature) return Phase::Later;
        const auto download = temporaryFile(install, "game");
        if (!download) return Phase::Start;
        // The older tree stays whole until its folder is emptied for the new one.
        const bool olderWhole = sizeOr(install / "game/big.bin", 0) == shared->olderBigSize &&
                                fs::exists(install / "game/lib/f299") && fs::exists(install / "game/zz-last");
        if (fs::exists(install / "game") && !olderWhole) return Phase::Unpack;
        return sizeOr(*download, 0) == shared->gameSize ? Phase::Verify : Phase::Download;
    }

    // A start without faults, then the checks against a clean install; the killed run's
    // temporary downloads go once they are older than a whole request.
    void expectRepaired(const std::string& home) const {
        const Shared& s = *shared;
        const std::string install = home + "/.minecraft/zorvik";
        // A waited command outlives the killed run and holds the lock it inherited until it ends.
        for (int i = 0; i < 100 && !lockIsFree(install + "/bootstrap.lock"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(s.run(home), 0);
        std::vector<std::string> temporaries;
        EXPECT_EQ(snapshot(install, &temporaries), s.clean);
        EXPECT_TRUE(lockIsFree(install + "/bootstrap.lock"));
        EXPECT_EQ(fs::read_symlink(home + "/Documents/Zorvik Client"), install);

        for (const std::string& file : temporaries)
            fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(11));
        ASSERT_EQ(s.run(home), 0);
        temporaries.clear();
        EXPECT_EQ(snapshot(install, &temporaries), s.clean);
        EXPECT_TRUE(temporaries.empty());
    }
};

TEST_F(RealProgram, EveryPhaseIntoEmptyAndOverOlderInstallsEndsAsACleanInstall) {
    std::vector<KillPoint> points;
    const std::map<Phase, int> perPhase = {{Phase::Start, 3},  {Phase::Download, 5},        {Phase::Verify, 2},
                                           {Phase::Unpack, 5}, {Phase::RecordSignature, 2}, {Phase::Command, 3}};
    for (const bool overOlder : {false, true})
        for (const auto& [phase, count] : perPhase)
            for (int i = 0; i < count; ++i) points.push_back({phase, (i + 0.5) / count, overOlder});
    ASSERT_GE(points.size(), 40u);

    std::map<std::string, int> died;
    int resumed = 0;
    std::uintmax_t saved = 0;
    for (const KillPoint& point : points) {
        const std::string aim = std::string(phaseNames[static_cast<int>(point.phase)]) +
                                (point.overOlder ? " over older" : " into empty") + " at " +
                                std::to_string(point.depth);
        SCOPED_TRACE(aim);
        const test::TempDir home;
        prepareHome(home, point.overOlder);
        shared->newGameRequests();
        const Phase phase = killAt(point, home.path());
        ++died[std::string(phaseNames[static_cast<int>(phase)]) +
               (point.overOlder ? " (over older)" : " (into empty)")];
        const auto download = temporaryFile(home / ".minecraft/zorvik", "game");
        const std::uintmax_t kept = phase == Phase::Download && download ? sizeOr(*download, 0) : 0;
        expectRepaired(home.path());
        if (HasFatalFailure()) return;
        if (kept == 0) continue;
        // The start after the kill continues the kept bytes: a 206 with the rest alone.
        const auto requests = shared->newGameRequests();
        ASSERT_FALSE(requests.empty());
        const std::string& again = requests.back();
        EXPECT_NE(again.find(" 206 " + std::to_string(shared->gameSize - kept)), std::string::npos)
            << again << " after " << kept << " bytes kept";
        ++resumed;
        saved += kept;
    }
    std::string report;
    for (const auto& [phase, count] : died) report += "  " + phase + ": " + std::to_string(count) + "\n";
    report += "resumed after download kills: " + std::to_string(resumed) +
              ", bytes not fetched again: " + std::to_string(saved) + " of " +
              std::to_string(resumed * shared->gameSize) + "\n";
    std::printf("killed in:\n%s", report.c_str());
    EXPECT_GT(resumed, 0) << report;
    for (const char* phase : {"download", "verify", "unpack", "record signature", "waited command"})
        EXPECT_TRUE(died.contains(std::string(phase) + " (into empty)") ||
                    died.contains(std::string(phase) + " (over older)"))
            << "no kill landed in " << phase << "\n"
            << report;
}

// The system calls of a run, one line each, in the order they ended. A call that another thread's
// call interrupted in strace's output ("... <unfinished ...>", then "<... NAME resumed>...") is
// joined into one line where it ended.
class CallTrace {
public:
    explicit CallTrace(const std::string& text) {
        static const std::regex unfinished(R"(^(\d+) (.*) <unfinished \.\.\.>$)");
        static const std::regex resumed(R"(^(\d+) +<\.\.\. \w+ resumed>(.*)$)");
        std::map<std::string, std::string> started;  // by thread id
        std::istringstream lines(text);
        std::smatch part;
        for (std::string line; std::getline(lines, line);) {
            if (std::regex_match(line, part, unfinished)) started[part[1]] = part[1].str() + " " + part[2].str();
            else if (std::regex_match(line, part, resumed)) lines_.push_back(started[part[1]] + part[2].str());
            else lines_.push_back(line);
        }
    }

    // The index of the first call matching the pattern at or after the index; size() if none.
    size_t find(const std::string& pattern, size_t from = 0) const {
        const std::regex wanted(pattern);
        for (size_t i = from; i < lines_.size(); ++i)
            if (std::regex_search(lines_[i], wanted)) return i;
        return lines_.size();
    }

    // Each pattern matches a call after the one the pattern before it matched.
    void expectInOrder(const std::vector<std::string>& patterns) const {
        size_t at = 0;
        for (const std::string& pattern : patterns) {
            at = find(pattern, at);
            ASSERT_LT(at, lines_.size()) << "no call " << pattern << " after the calls before it";
            ++at;
        }
    }

    size_t size() const { return lines_.size(); }

private:
    std::vector<std::string> lines_;
};

// What a power cut leaves must never be a recorded signature beside a payload that was not yet
// on disk, nor an old record beside a half-replaced destination: the program's calls, in order.
TEST_F(RealProgram, PayloadsReachTheDiskBeforeTheirSignatureIsRecordedAndTheOldRecordGoesFirst) {
    const Shared& s = *shared;
    for (const bool overOlder : {false, true}) {
        SCOPED_TRACE(overOlder ? "over older" : "into empty");
        const test::TempDir home;
        prepareHome(home, overOlder);
        const std::string traceFile = home / "calls";
        const pid_t traced = test::startProcess({"strace", "-f", "-qq", "-o", traceFile, "--seccomp-bpf", "-e",
                                                 "trace=%file,fsync,fdatasync,syncfs", s.program},
                                                {.env = s.env(home.path())});
        ASSERT_EQ(test::waitForExit(traced, 120), 0);
        const CallTrace calls(test::readFile(traceFile));

        const std::vector<std::pair<std::string, std::string>> payloads = {
            {"game", R"(openat\(.*"zz-last".*O_CREAT)"},                                // the archive's last entry
            {"notes\\.txt", R"(rename\("notes\.txt\.[0-9a-f]{64}", "notes\.txt"\))"}};  // moved into place
        for (const auto& [dst, installed] : payloads) {
            SCOPED_TRACE(dst);
            const std::string temporary = "\"" + dst + R"(\.gpg\.[0-9]{19}")";
            calls.expectInOrder({installed, R"(^\d+ +syncfs\()", "openat\\(.*" + temporary + ".*O_CREAT",
                                 R"(^\d+ +fsync\()", "rename\\(" + temporary + ", \"" + dst + "\\.gpg\"\\)",
                                 R"(^\d+ +fsync\()"});
            // The signature file is made by that rename alone.
            const std::string signatureFile = "\"" + dst + "\\.gpg\"";
            EXPECT_EQ(calls.find("openat\\(.*" + signatureFile + ".*O_CREAT|rename\\(.*, " + signatureFile),
                      calls.find("rename\\(" + temporary + ", " + signatureFile + "\\)"));
        }
        const size_t removed = calls.find(R"(unlink\("game\.gpg"\) += 0)");
        EXPECT_EQ(removed < calls.size(), overOlder);
        if (overOlder) {
            EXPECT_LT(calls.find(R"(^\d+ +fsync\()", removed), calls.find(R"("game")"));
        }
    }
}

TEST_F(RealProgram, EightSimultaneousStartsInstallOnceAndTheOthersEndAtOnce) {
    Shared& s = *shared;
    constexpr int rounds = 20, starts = 8;
    s.newGameDownloads();
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const test::TempDir home;
        fs::create_directories(home / "Documents");
        std::vector<pid_t> pids;
        for (int i = 0; i < starts; ++i) pids.push_back(s.start(home.path(), home / ("out" + std::to_string(i))));
        for (const pid_t pid : pids) EXPECT_EQ(test::waitForExit(pid, 120), 0);
        for (int i = 0; i < starts; ++i) EXPECT_EQ(test::readFile(home / ("out" + std::to_string(i))), "") << i;
        EXPECT_EQ(s.newGameDownloads(), 1u);
        EXPECT_EQ(snapshot(home / ".minecraft/zorvik"), s.clean);
    }
}

// A launch releases the lock and pauses, so a second start may run beside the rest of the
// first: neither may spoil the other's work.
TEST_F(RealProgram, AStartDuringALaunchesPauseLeavesACorrectInstall) {
    Shared& s = *shared;
    s.server.publish(
        "v1:\n"
        "  - {src: " +
            s.server.url("game.tar.zst") +
            ", dst: game}\n"
            "  - {command: [/bin/sh, -c, 'echo launched >> launches.log; sleep 2'], fork: true}\n"
            "  - {src: " +
            s.server.url("notes.txt") + ", dst: notes.txt}\n",
        {{"game.tar.zst", test::readFile(s.work / "game-v2.tar.zst")}, {"notes.txt", "notes v2\n"}}, s.key);
    auto want = s.installClean();
    want.erase("launches.log");
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const test::TempDir home;
        fs::create_directories(home / "Documents");
        const std::string install = home / ".minecraft/zorvik";
        const pid_t first = s.start(home.path());
        for (int i = 0; i < 600 && !fs::exists(install + "/launches.log"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const pid_t second = s.start(home.path());
        EXPECT_EQ(test::waitForExit(first, 120), 0);
        EXPECT_EQ(test::waitForExit(second, 120), 0);
        EXPECT_EQ(test::readFile(install + "/launches.log"), "launched\nlaunched\n");
        auto installed = snapshot(install);
        installed.erase("launches.log");
        EXPECT_EQ(installed, want);
    }
}

// A start killed anywhere in an update by frames (each rename into place held, so that the kills
// land between them) leaves the step unrecorded; the next start completes it by frames too,
// comparing the tree with the new index, and the tree ends as a clean install of the release. When
// the maker has withdrawn the release by then, the next start goes back to the one before, and
// what the update cut short had added goes too.
TEST_F(RealProgram, AnUpdateByFramesKilledAnywhereIsCompletedByTheNextStart) {
    Shared& s = *shared;
    const fs::path older = s.work / "frames-older", newer = s.work / "frames-newer";
    fs::copy(s.work / "game-v1", older, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::copy(older, newer, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    test::writeFile(newer / "lib/added", "added");
    for (int i = 0; i < 20; ++i)
        test::writeFile(newer / "lib" / ("f" + std::to_string(i)), "changed " + std::to_string(i));
    fs::remove(newer / "zz-last");
    // Publishes the tree; what a clean install of it gives.
    const auto publish = [&](const fs::path& tree) {
        test::runOrThrow({"sh", "-c", "tar --sort=name -cf - . | zstd -q -1 -o ../game.tar.zst -f"}, {.cwd = tree});
        s.server.publish("v1:\n  - {src: " + s.server.url("game.tar.zst") + ", dst: game}\n",
                         {{"game.tar.zst", test::readFile(s.work / "game.tar.zst")}}, s.key, test::pinned);
        return s.installClean();
    };
    publish(older);
    const test::TempDir installedOlder;
    s.installOlder(installedOlder.path());
    auto clean = publish(newer);

    struct Case {
        int renames;
        bool withdrawn;  // the next start finds the older release again
    } const cases[] = {{0, false}, {1, false}, {3, false}, {10, false}, {19, false}, {3, true}, {10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.renames) + " renames in" + (c.withdrawn ? ", then withdrawn" : ""));
        const test::TempDir home;
        fs::copy(installedOlder.path(), home.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::remove(home / "Documents/Zorvik Client");
        const fs::path install = home / ".minecraft/zorvik";
        const std::vector<std::string> argv = {"strace",    "-f",
                                               "-qq",       "-o",
                                               "/dev/null", "--seccomp-bpf",
                                               "-e",        "trace=/^renameat",
                                               "-e",        "inject=/^renameat:delay_exit=400000",
                                               s.program};
        const pid_t started = test::startProcess(argv, {.env = s.env(home.path())});
        // The recorded signature goes just before the tree is changed.
        for (int i = 0; i < 1200 && fs::exists(install / "game.gpg"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + 400 * c.renames));
        ::kill(childOf(started).value_or(started), SIGKILL);
        test::waitForExit(started, 30);
        // Neither the older record nor the new one: the kill landed inside the update.
        EXPECT_FALSE(fs::exists(install / "game.gpg"));
        if (c.withdrawn) clean = publish(older);
        s.newGameRequests();
        ASSERT_EQ(s.run(home.path()), 0);
        for (const std::string& request : s.newGameRequests())
            EXPECT_NE(request.find(" 206 "), std::string::npos) << request;
        EXPECT_EQ(snapshot(install), clean);
        if (c.withdrawn) clean = publish(newer);
    }
}

}  // namespace
}  // namespace zorvik
