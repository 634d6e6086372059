// The whole program as a player meets it: variants of the real program, built against a
// loopback content server published with the maker's tool, run on an X server of their own.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ranges>
#include <regex>
#include <thread>

#include "app/program_build.hpp"
#include "app/work.hpp"
#include "base/run_log.hpp"
#include "platform/platform_tags.hpp"
#include "support/content_server.hpp"
#include "support/error_dialog_geometry.hpp"
#include "support/fault_server.hpp"
#include "support/process.hpp"
#include "support/program_variant.hpp"
#include "support/xvfb.hpp"
#include "update/manifest.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

constexpr const char* communityLink = test::variantCommunityLink;
// The local time before each line of the log and of standard error, with its blank.
const std::regex stamp(R"([0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} )");
constexpr size_t stampSize = 20;
using test::buildVariant;

// A step that launches a stand-in client, which notes who started it.
constexpr const char* launchStep =
    "  - {command: [/bin/sh, -c, 'echo \"$0\" > launched; exec sleep 3', '%BOOTSTRAP%'], fork: true}\n";

class Program : public testing::Test {
protected:
    // The order matters: the server's address and the key ring file go into the builds, so both
    // must exist first. The offline variant gets a loopback port that was just found free, so that
    // no server answers it.
    static void SetUpTestSuite() {
        server = new test::ContentServer;
        keys = new test::TempDir;
        test::writeFile(*keys / "ring.asc", test::testKey("product").publicRing);
        online = buildVariant("e2e", server->host(), *keys / "ring.asc");
        offline =
            buildVariant("e2e_offline", "127.0.0.1:" + std::to_string(test::freeLoopbackPort()), *keys / "ring.asc");
    }
    static void TearDownTestSuite() {
        delete server;
        delete keys;
    }

    // Stops what a failed test left running. The body runs before the members are destroyed, so
    // the display and the home folder still exist while the programs are stopped.
    ~Program() override {
        for (const pid_t pid : running_) test::stopProcess(pid);
    }

    // The fixture's home, or another one.
    test::EnvChanges env(const std::string& homeDir = "") const {
        test::EnvChanges changes = xvfb.env();
        changes["HOME"] = homeDir.empty() ? home.path() : homeDir;
        return changes;
    }
    pid_t start(const std::string& program, const std::string& homeDir = "") {
        return start(std::vector<std::string>{program}, homeDir);
    }
    pid_t start(const std::vector<std::string>& argv, const std::string& homeDir = "", const std::string& output = "") {
        running_.push_back(test::startProcess(argv, {.env = env(homeDir)}, output));
        return running_.back();
    }
    std::optional<int> waitForEnd(pid_t pid, double seconds = 20) {
        const auto status = test::waitForExit(pid, seconds);
        if (status) std::erase(running_, pid);
        return status;
    }
    std::string shot(const std::string& name) const {
        const std::string path = test::buildPath("tests/e2e/" + name + ".png");
        xvfb.screenshot(path);
        return path;
    }

    enum class Closing { OkButton, WindowManager };

    // Waits for the splash to turn into the error dialog, checks it carries the message (its
    // size is the dialog's for exactly that text) and is centred, then closes it.
    void expectDialogThenClose(pid_t pid, const std::string& message, const std::string& shotName,
                               Closing closing = Closing::OkButton) {
        const auto ids = xvfb.windows("Zorvik Client");
        // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
        ASSERT_EQ(ids.size(), 1u);
        const test::Xvfb::Geometry want = test::errorDialogGeometry(message);
        // The window is the one found before the dialog showed, so the splash must turn into the
        // dialog by changing its size, not by opening a second window.
        const test::Xvfb::Geometry window = xvfb.waitForGeometry(ids[0], want);
        EXPECT_EQ(window, want);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // painted
        shot(shotName);
        EXPECT_EQ(waitForEnd(pid, 0.2), std::nullopt) << "the dialog waits for the player";
        if (closing == Closing::OkButton) xvfb.clickDialogButton(window);
        else xvfb.requestClose(ids[0]);
        EXPECT_EQ(waitForEnd(pid), 0);
    }

    std::string install() const { return home / ".minecraft/zorvik"; }

    // Publishes a step that installs "hello\n" as notes.txt, with more keys of its own, and the
    // steps after it; `top` goes above the steps.
    static void publishNotes(const std::string& laterSteps, const std::string& moreKeys = "",
                             const std::string& top = "") {
        server->publish(
            top + "v1:\n  - {src: " + server->url("notes.txt") + ", dst: notes.txt" + moreKeys + "}\n" + laterSteps,
            {{"notes.txt", "hello\n"}}, test::testKey("product"));
    }

    // The lines of bootstrap.log with what changes from run to run replaced: the stamps, the
    // server's port, the times and digests in URLs, the durations and the signatures' sizes.
    std::string logLines() const {
        static const std::pair<std::regex, std::string> replacements[] = {
            {std::regex(R"((^|\n)[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} )"), "$1"},
            {std::regex(R"(127\.0\.0\.1:[0-9]+)"), "SERVER"},
            {std::regex(R"(\?[0-9]{19})"), "?TIME"},
            {std::regex(R"(\?[0-9a-f]{64})"), "?DIGEST"},
            {std::regex(R"(\b[0-9]+ ms\b)"), "T ms"},
            {std::regex(R"((\.gpg\?TIME: [0-9]+), [0-9]+ bytes)"), "$1, N bytes"},
        };
        std::string lines = test::readFile(install() + "/bootstrap.log");
        for (const auto& [pattern, replacement] : replacements) lines = std::regex_replace(lines, pattern, replacement);
        return lines;
    }

    // Shared by all tests of the suite, so a test that starts the online variant publishes its own
    // manifest first.
    static inline test::ContentServer* server = nullptr;
    static inline test::TempDir* keys = nullptr;
    static inline std::string online;
    static inline std::string offline;

    test::Xvfb xvfb;
    test::TempDir home;

private:
    std::vector<pid_t> running_;
};

TEST_F(Program, InstallsLaunchesAndEndsByItself) {
    fs::create_directories(home / "Documents");
    publishNotes(launchStep);
    const pid_t pid = start(online);
    ASSERT_EQ(xvfb.windows("Zorvik Client").size(), 1u);
    shot("splash");
    EXPECT_EQ(waitForEnd(pid), 0);
    const std::string install = home / ".minecraft/zorvik";
    EXPECT_EQ(test::readFile(install + "/notes.txt"), "hello\n");
    EXPECT_EQ(test::readFile(install + "/launched"), online + "\n");
    EXPECT_EQ(fs::read_symlink(home / "Documents/Zorvik Client"), install);
}

TEST_F(Program, UnreachableServerShowsTheNetworkMessage) {
    const pid_t pid = start(offline);
    expectDialogThenClose(pid, userMessage({Error::Kind::Network, ""}, communityLink), "dialog-network");
}

// The same program built for a server where nothing listens starts over the install that the
// real server's run left: the kept manifest launches the client without a single request, as
// long as it is the one that was signed.
TEST_F(Program, WithoutTheServerTheKeptManifestLaunchesTheClientUnlessAltered) {
    fs::create_directories(home / "Documents");
    publishNotes(launchStep, "", "offline: true\n");
    EXPECT_EQ(waitForEnd(start(online)), 0);
    const std::string install = home / ".minecraft/zorvik";
    ASSERT_EQ(test::readFile(install + "/launched"), online + "\n");
    const size_t served = server->nginx().accessLog().size();

    EXPECT_EQ(waitForEnd(start(offline)), 0);
    EXPECT_EQ(test::readFile(install + "/launched"), offline + "\n");
    EXPECT_EQ(server->nginx().accessLog().size(), served);

    const std::string kept = install + "/bootstrap.manifest.yml";
    std::string document = test::readFile(kept);
    document.replace(document.find("> launched"), 10, "> altered");
    test::writeFile(kept, document);
    expectDialogThenClose(start(offline), userMessage({Error::Kind::Network, ""}, communityLink),
                          "dialog-offline-altered");
    EXPECT_FALSE(fs::exists(install + "/altered"));
}

TEST_F(Program, ManifestByAnUnknownKeyShowsTheCheckInTheUnexpectedErrorMessage) {
    // The ring built into the program holds only the product key. The manifest itself is valid and
    // empty, which leaves the signature as the reason to fail.
    server->publish("v1: []\n", {}, test::testKey("other"));
    const pid_t pid = start(online);
    expectDialogThenClose(
        pid, userMessage({Error::Kind::Unexpected, "openpgp: signature made by unknown entity"}, communityLink),
        "dialog-unknown-key");
}

TEST_F(Program, WindowManagerCloseEndsTheRunAtTheDialogAndDuringALongCommand) {
    expectDialogThenClose(start(offline), userMessage({Error::Kind::Network, ""}, communityLink),
                          "dialog-window-manager-close", Closing::WindowManager);

    // The command has no fork entry, so the run stays with it. Thanks to exec, sleep takes over
    // the shell's process, and the pid written by echo $$ is the one to kill below.
    server->publish("v1:\n  - {command: [/bin/sh, -c, 'echo $$ > command.pid; exec sleep 600']}\n", {},
                    test::testKey("product"));
    const pid_t pid = start(online);
    const auto ids = xvfb.windows("Zorvik Client");
    ASSERT_EQ(ids.size(), 1u);
    const std::string commandPid = home / ".minecraft/zorvik/command.pid";
    // The shell creates the file before echo writes to it. Waiting for content keeps std::stoi
    // below from getting an empty string, on which it throws.
    const auto commandRuns = [&] { return fs::exists(commandPid) && !test::readFile(commandPid).empty(); };
    for (int i = 0; i < 200 && !commandRuns(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(commandRuns());
    xvfb.requestClose(ids[0]);
    // Taken before the kill, so it shows that the run ended by the close request and not because
    // its command died.
    const auto status = waitForEnd(pid);
    kill(std::stoi(test::readFile(commandPid)), SIGKILL);  // not waited for, as a player's would not be
    EXPECT_EQ(status, 0);
}

// Another process of the player's could write to a download between its signature check and
// its install: the change fails the install instead of reaching the destination.
TEST_F(Program, ADownloadChangedAfterItsCheckIsNotInstalled) {
    fs::create_directories(home / "Documents");
    const std::string payload(1 << 20, 'p');
    server->publish("v1:\n  - {src: " + server->url("notes.txt") + ", dst: notes.txt}\n", {{"notes.txt", payload}},
                    test::testKey("product"));
    // Every dup is held 1 s, long enough on a loaded machine, the one that keeps the written
    // download open for its install included.
    const pid_t pid = start({"strace", "-f", "-qq", "-o", "/dev/null", "--seccomp-bpf", "-e", "trace=dup", "-e",
                             "inject=dup:delay_exit=1000000", online});
    const std::string install = home / ".minecraft/zorvik";
    const std::regex temporary(R"(notes\.txt\.[0-9a-f]{64})");  // kept under its signature's digest
    std::string download;
    for (int i = 0; i < 40000 && download.empty(); ++i) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(install, error))
            if (std::regex_match(entry.path().filename().string(), temporary) &&
                fs::file_size(entry.path(), error) == payload.size())
                download = entry.path().filename();
        if (download.empty()) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_FALSE(download.empty());
    std::ofstream(install + "/" + download, std::ios::app) << "appended";

    expectDialogThenClose(
        pid,
        userMessage({Error::Kind::Unexpected, "download changed after its signature check: " + download},
                    communityLink),
        "dialog-changed-download");
    EXPECT_FALSE(fs::exists(install + "/notes.txt"));
    EXPECT_FALSE(fs::exists(install + "/notes.txt.gpg"));
    EXPECT_FALSE(fs::exists(install + "/" + download)) << "not kept for the next start";
}

TEST_F(Program, SecondStartWhileTheDialogShowsEndsSilently) {
    const pid_t first = start(offline);
    // Waits until the first program shows its window, so that the second start surely meets a
    // running one.
    ASSERT_EQ(xvfb.windows("Zorvik Client").size(), 1u);
    const test::ProcessResult second = test::runProcess({offline}, {.env = env(), .timeoutSeconds = 20});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(xvfb.windows("Zorvik Client").size(), 1u);
    expectDialogThenClose(first, userMessage({Error::Kind::Network, ""}, communityLink), "dialog-first-start");
}

// What a player sends with a report: every request, step and failure of the runs, in order.
TEST_F(Program, TheLogShowsAColdInstallAWarmStartAndAFailedRun) {
    fs::create_directories(home / "Documents");
    publishNotes("  - {command: [/bin/sh, -c, 'exit 0'], fork: true}\n", ", command: [/bin/true]");
    const std::string manifestSize = std::to_string(test::readFile(server->tree() + "/bootstrap/manifest.yml").size());
    const std::string begin = std::string("start: build ") + programBuild + ", platform " + OSArch() +
                              "\n"
                              "GET https://SERVER/bootstrap/manifest.yml.gpg?TIME: 200, N bytes, T ms, new connection\n"
                              "GET https://SERVER/bootstrap/manifest.yml?DIGEST: 200, " +
                              manifestSize + " bytes, T ms, reused connection\n";
    const std::string signature = "GET https://SERVER/notes.txt.gpg?TIME: ";
    const std::string payload = "GET https://SERVER/notes.txt?DIGEST: 200, 6 bytes, T ms, reused connection\n";
    const std::string commands =
        "run \"/bin/true\": exit status 0\n"
        "launch \"/bin/sh\" \"-c\" \"exit 0\": started\n";

    EXPECT_EQ(waitForEnd(start(online)), 0);
    const std::string cold = begin + signature + "200, N bytes, T ms, reused connection\n" + payload +
                             "install notes.txt: 6 bytes\n" + commands;
    EXPECT_EQ(logLines(), cold);

    EXPECT_EQ(waitForEnd(start(online)), 0);
    const std::string warm =
        begin + signature + "200, N bytes, T ms, reused connection\ninstall notes.txt: up to date\n" + commands;
    EXPECT_EQ(logLines(), cold + warm);

    // A signature the server no longer has: its 404 page is taken as the signature, and fails
    // as one. Without a Documents folder the link fails too, which standard error also shows.
    fs::remove(server->tree() + "/notes.txt.gpg");
    fs::remove_all(home / "Documents");
    const std::string failure = "EOF";  // the armor reader finds no armor in the page
    const test::TempDir output;
    const pid_t pid = start(std::vector<std::string>{online}, "", output / "output");
    expectDialogThenClose(pid, userMessage({Error::Kind::Unexpected, failure}, communityLink), "dialog-log");
    const std::string link = "InstallCreateLink, unexpected error: unable to determine documents directory";
    EXPECT_EQ(logLines(), cold + warm + begin + link + "\n" + signature + "404, N bytes, T ms, reused connection\n" +
                              payload + "error: " + failure + "\n");
    const std::string err = test::readFile(output / "output");
    ASSERT_GT(err.size(), stampSize);
    EXPECT_TRUE(std::regex_match(err.substr(0, stampSize), stamp)) << err;
    EXPECT_EQ(err.substr(stampSize), link + "\n");
}

// A player may show the log in a terminal: a server's Location must neither erase its lines nor
// retitle its window, and one run's long lines must not push the earlier runs out of the log.
TEST_F(Program, AHostileRedirectReachesTheLogEscapedAndCut) {
    const test::FaultServer faults;
    const std::string filler(maxRunLogLineBytes, 'a');
    server->publish(
        "v1:\n  - {src: '" + faults.url("/moved/302//%1B%5B2K%1B%5D0;title%07" + filler) + "', dst: hostile}\n", {},
        test::testKey("product"));
    expectDialogThenClose(start(online), userMessage({Error::Kind::Network, ""}, communityLink), "dialog-hostile");
    const std::string log = logLines();
    EXPECT_EQ(log.find_first_of("\x1b\a"), std::string::npos) << "no raw control byte";
    for (const auto line : std::views::split(log, '\n'))
        EXPECT_LE(std::ranges::distance(line), maxRunLogLineBytes + 3) << "the request line too";
    // The failure's text came escaped; the log cuts it as it came.
    const std::string failure = "network error: GET /\\x1b[2K\\x1b]0;title\\a";
    const std::string cut = failure + filler.substr(0, maxRunLogLineBytes - failure.size()) + "...\n";
    EXPECT_TRUE(log.ends_with(cut)) << log.substr(log.size() - std::min(log.size(), cut.size()));
}

// A folder the program may not write to (read-only, here a read-only mount of it) still starts
// the installed client; its log just takes no lines.
TEST_F(Program, AReadOnlyInstallFolderStillRuns) {
    if (::geteuid() != 0) GTEST_SKIP() << "the read-only mount needs root";
    fs::create_directories(home / "Documents");
    publishNotes("  - command: [/bin/sh, -c, 'echo ran >> \"$HOME/ran\"']\n");
    EXPECT_EQ(waitForEnd(start(online)), 0);
    const std::string written = test::readFile(install() + "/bootstrap.log");
    const pid_t pid = start({"unshare", "-m", "sh", "-c",
                             "mount --bind \"$0\" \"$0\" && mount -o remount,ro,bind \"$0\" \"$0\" && "
                             "! touch \"$0/bootstrap.log\" 2>/dev/null && exec \"$1\"",
                             install(), online});
    EXPECT_EQ(waitForEnd(pid), 0) << "no dialog";
    EXPECT_EQ(test::readFile(home / "ran"), "ran\nran\n");
    EXPECT_EQ(test::readFile(install() + "/bootstrap.log"), written);
}

// The files beneath the install folder and their content, but the program's own lock, serial
// and log: what a run installed and ran.
std::map<std::string, std::string> installed(const std::string& homeDir) {
    std::map<std::string, std::string> files;
    const std::string install = homeDir + "/.minecraft/zorvik";
    if (!fs::exists(install)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(install)) {
        const std::string name = entry.path().lexically_relative(install);
        const bool own = name == "bootstrap.lock" || name == "bootstrap.serial" || name == "bootstrap.log";
        // A later step's payload, downloaded ahead of its turn, is kept for the next start to
        // continue: it installs nothing.
        static const std::regex keptDownload(R"(.*\.[0-9a-f]{64})");
        const bool kept = std::regex_match(name, keptDownload);
        if (!own && !kept && entry.is_regular_file()) files[name] = test::readFile(entry.path());
    }
    return files;
}

// The serial of the manifest the server holds.
std::uint64_t publishedSerial(const test::ContentServer& server) {
    return decodeManifest(test::readFile(server.tree() + "/bootstrap/manifest.yml")).value().Serial.value();
}

// What a mirror or a broken connection can serve: files the maker signed, but of another
// release, another step or no step. Against a manifest pinned by the maker's tool each is
// refused with its text before anything is installed or run; against the same manifest
// without the keys the program does as it always did, which is what the keys are for.
TEST_F(Program, PinsRefuseWhatAMirrorMixesInWhereAManifestWithoutThemTakesIt) {
    const test::OpenPgpKey key = test::testKey("product");
    // A long path, so that the texts naming it are the dialog's widest line and set its size.
    const std::string aPath = "payloads/for-every-player/a.txt";
    const std::string a = server->url(aPath);
    const auto release = [&](const std::string& head = "") {
        return head + "v1:\n  - {src: " + a + ", dst: a.txt}\n  - {src: " + server->url("b.txt") +
               ", dst: b.txt}\n  - {command: [/bin/sh, -c, 'echo ran >> ran.log']}\n";
    };
    const std::map<std::string, std::string> files = {{aPath, "a signed\n"}, {"b.txt", "b signed, longer\n"}};
    const std::string tree = server->tree();
    const auto serve = [&](const std::string& from, const std::string& at) {
        for (const char* ending : {"", ".gpg"})
            test::writeFile(tree + at + ending, test::readFile(tree + from + ending));
    };
    const std::string badSignature = "openpgp: invalid signature: hash tag doesn't match";

    // A stage publishes and attacks; it gives the pinned run's refusal, or without pins either
    // today's refusal or what a.txt then holds.
    struct Want {
        std::string refused;
        std::string installedA;
        // A refusal's: how far the run went, not counting b's request, which may have been made
        // ahead of its turn (b's signature beside a's, or b's payload while a's downloads).
        std::size_t requests = 0;
    };
    using Pins = std::optional<std::vector<std::string>>;
    struct Case {
        const char* name;
        std::function<Want(const Pins&, const std::string& homeDir)> stage;
    } const cases[] = {
        {"an older signed manifest with its payloads",
         [&](const Pins& pins, const std::string& homeDir) -> Want {
             server->publish(release(), {{aPath, "a older\n"}, {"b.txt", "b older\n"}}, key, pins);
             const test::TempDir older;
             fs::copy(tree, older.path(), fs::copy_options::recursive);
             server->publish(release(), files, key, pins);
             const std::string newer = pins ? std::to_string(publishedSerial(*server)) : "";
             fs::create_directories(homeDir + "/Documents");
             EXPECT_EQ(test::runProcess({online}, {.env = env(homeDir), .timeoutSeconds = 30}).status, 0);
             fs::copy(older.path(), tree, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
             if (!pins) return {.installedA = "a older\n"};
             return {.refused = "manifest serial older than the one accepted: " +
                                std::to_string(publishedSerial(*server)) + " (" + newer + ")",
                     .requests = 2};
         }},
        {"an expired manifest",
         [&](const Pins& pins, const std::string&) -> Want {
             server->publish(release(pins ? "expires: 2020-01-31T00:00:00Z\n" : ""), files, key, pins);
             if (!pins) return {.installedA = "a signed\n"};
             return {.refused = "manifest expired: 2020-01-31T00:00:00Z", .requests = 2};
         }},
        {"another step's signed payload",
         [&](const Pins& pins, const std::string&) -> Want {
             server->publish(release(), files, key, pins);
             serve("/b.txt", "/" + aPath);
             if (!pins) return {.installedA = "b signed, longer\n"};
             return {.refused = "signature does not match the manifest: " + a, .requests = 3};
         }},
        {"the signed manifest as a payload",
         [&](const Pins& pins, const std::string&) -> Want {
             server->publish(release(), files, key, pins);
             serve("/bootstrap/manifest.yml", "/" + aPath);
             if (!pins) return {.installedA = test::readFile(tree + "/" + aPath)};
             return {.refused = "signature does not match the manifest: " + a, .requests = 3};
         }},
        {"a body longer than its size",
         [&](const Pins& pins, const std::string&) -> Want {
             server->publish(release(), files, key, pins);
             test::writeFile(tree + "/" + aPath, std::string(1 << 20, 'x'));
             return {.refused = pins ? "payload longer than the manifest says: " + a + " (over 9 bytes)" : badSignature,
                     .requests = 5};
         }},
        {"a body shorter than its size",
         [&](const Pins& pins, const std::string&) -> Want {
             server->publish(release(), files, key, pins);
             test::writeFile(tree + "/" + aPath, "a s");
             return {
                 .refused = pins ? "payload shorter than the manifest says: " + a + " (3 of 9 bytes)" : badSignature,
                 .requests = 5};
         }},
    };
    for (const Case& c : cases) {
        for (const Pins& pins : {test::pinned, Pins()}) {
            SCOPED_TRACE(std::string(c.name) + (pins ? ", pinned" : ", without pins"));
            const test::TempDir attacked;
            const Want want = c.stage(pins, attacked.path());
            const auto before = installed(attacked.path());
            const std::size_t seen = server->nginx().accessLog().size();
            const pid_t pid = start(online, attacked.path());
            if (want.refused.empty()) {
                EXPECT_EQ(waitForEnd(pid), 0);
                EXPECT_EQ(test::readFile(attacked / ".minecraft/zorvik/a.txt"), want.installedA);
                continue;
            }
            expectDialogThenClose(pid, userMessage({Error::Kind::Unexpected, want.refused}, communityLink),
                                  "dialog-attack");
            EXPECT_EQ(installed(attacked.path()), before);
            // The dialog's size tells few texts apart; where the run stopped is in nginx's log.
            if (want.requests > 0) {
                const std::size_t made = server->nginx().accessLog(seen + want.requests).size() - seen;
                EXPECT_GE(made, want.requests);
                EXPECT_LE(made, want.requests + 1);
            }
        }
    }
}

// A pinned step whose recorded signature is the pinned one is up to date without asking.
TEST_F(Program, AWarmStartOfAPinnedManifestAsksForTheManifestOnly) {
    const std::string manifest = "v1:\n  - {src: " + server->url("a.txt") +
                                 ", dst: a.txt}\n  - {src: " + server->url("b.txt") + ", dst: b.txt}\n";
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> pins;
        std::size_t requests;
    } const cases[] = {{"pinned", test::pinned, 2}, {"without pins", std::nullopt, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->publish(manifest, {{"a.txt", "a\n"}, {"b.txt", "b\n"}}, test::testKey("product"), c.pins);
        const test::TempDir player;
        fs::create_directories(player / "Documents");
        EXPECT_EQ(waitForEnd(start(online, player.path())), 0);
        const std::size_t seen = server->nginx().accessLog().size();
        EXPECT_EQ(waitForEnd(start(online, player.path())), 0);
        const auto log = server->nginx().accessLog(seen + c.requests);
        const std::vector<std::string> warm(log.begin() + static_cast<long>(seen), log.end());
        EXPECT_EQ(warm.size(), c.requests) << testing::PrintToString(warm);
        EXPECT_TRUE(std::regex_search(warm.at(0), std::regex(R"(GET /bootstrap/manifest\.yml\.gpg\?[0-9]+ )")));
        EXPECT_TRUE(std::regex_search(warm.at(1), std::regex(R"(GET /bootstrap/manifest\.yml\?[0-9a-f]{64} )")));
        EXPECT_EQ(test::readFile(player / ".minecraft/zorvik/a.txt"), "a\n");
    }
}

// A build that trusts two of three keys, against a server of its own: what two or three of them
// signed installs, anything less shows the count in the unexpected-error dialog and installs
// nothing; a rotation without enough of them is refused, one that replaces two stolen keys
// brings its serial floor, and the thieves' releases are refused from then on.
TEST_F(Program, ATwoOfThreeBuildCountsItsKeysAndFollowsARotation) {
    test::ContentServer own;
    const test::OpenPgpKey product = test::testKey("product"), second = test::testKey("second"),
                           third = test::testKey("third"), other = test::testKey("other");
    test::writeFile(*keys / "three.asc", test::joinedPublicRing({product, second, third}));
    const std::string program = buildVariant("e2e_threshold", own.host(), *keys / "three.asc", 2);
    fs::create_directories(home / "Documents");
    const std::string notes = install() + "/notes.txt";
    struct Case {
        const char* name;
        std::function<void()> rotate;
        std::string top;
        std::vector<test::OpenPgpKey> signers;
        std::string want;       // empty: the release installs
        std::string installed;  // what notes.txt holds after the start
    };
    const std::string tooFew = "openpgp: too few valid signatures: 1 (2)";
    const std::vector<Case> cases = {
        {"all three", {}, "", {product, second, third}, "", "all three"},
        {"two", {}, "", {third, second}, "", "two"},
        {"one", {}, "", {second}, tooFew, "two"},
        {"one key three times", {}, "", {second, second, second}, tooFew, "two"},
        {"unknown and known", {}, "", {other, product}, tooFew, "two"},
        {"a rotation signed by one trusted key",
         [&] { own.rotate({third}, 1, {third}); },
         "keys: 1\n",
         {product, second, third},
         "key set 1: " + tooFew,
         "two"},
        {"two stolen keys sign the top serial",
         [&] { fs::remove_all(own.tree() + "/bootstrap/keys"); },
         "serial: 9007199254740992\n",
         {product, second},
         "",
         "two stolen keys sign the top serial"},
        {"a rotation to the third key alone",
         [&] {
             own.rotate({third}, 1, {product, second, third}, 5);
         },
         "keys: 1\nserial: 6\n",
         {third},
         "",
         "a rotation to the third key alone"},
        {"the stolen keys after the rotation",
         {},
         "serial: 7\n",
         {product, second},
         "openpgp: signature made by unknown entity",
         "a rotation to the third key alone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rotate) c.rotate();
        own.publish(c.top + "v1:\n  - {src: " + own.url("notes.txt") + ", dst: notes.txt}\n", {{"notes.txt", c.name}},
                    c.signers);
        const pid_t pid = start(program);
        if (c.want.empty()) EXPECT_EQ(waitForEnd(pid), 0);
        else
            expectDialogThenClose(pid, userMessage({Error::Kind::Unexpected, c.want}, communityLink),
                                  "dialog-threshold");
        EXPECT_EQ(test::readFile(notes), c.installed);
    }
    EXPECT_EQ(test::readFile(install() + "/bootstrap.serial"), "6");
}

// A build of today, one key, installs a tree that three keys signed, its own first, as before.
TEST_F(Program, AOneKeyBuildInstallsATreeSignedByThree) {
    fs::create_directories(home / "Documents");
    server->publish("v1:\n  - {src: " + server->url("notes.txt") + ", dst: notes.txt}\n", {{"notes.txt", "three\n"}},
                    {test::testKey("product"), test::testKey("second"), test::testKey("third")}, test::pinned);
    EXPECT_EQ(waitForEnd(start(online)), 0);
    EXPECT_EQ(test::readFile(install() + "/notes.txt"), "three\n");
}

}  // namespace
}  // namespace zorvik
