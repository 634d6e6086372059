// The whole program as a player meets it: variants of the real program, built against a
// loopback content server published with the maker's tool, run on an X server of their own.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>

#include "app/work.hpp"
#include "support/content_server.hpp"
#include "support/error_dialog_geometry.hpp"
#include "support/process.hpp"
#include "support/program_variant.hpp"
#include "support/xvfb.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

constexpr const char* communityLink = test::variantCommunityLink;
using test::buildVariant;

// A release that installs notes.txt and launches a stand-in client, which notes who started it;
// `top` goes above the steps.
std::string launchingRelease(const test::ContentServer& server, const std::string& top = "") {
    return top + "v1:\n  - {src: " + server.url("notes.txt") +
           ", dst: notes.txt}\n"
           "  - {command: [/bin/sh, -c, 'echo \"$0\" > launched; exec sleep 3', '%BOOTSTRAP%'], fork: true}\n";
}

class Program : public testing::Test {
protected:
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

    ~Program() override {
        for (const pid_t pid : running_) test::stopProcess(pid);
    }

    test::EnvChanges env() const {
        test::EnvChanges changes = xvfb.env();
        changes["HOME"] = home.path();
        return changes;
    }
    pid_t start(const std::string& program) { return start(std::vector<std::string>{program}); }
    pid_t start(const std::vector<std::string>& argv) {
        running_.push_back(test::startProcess(argv, {.env = env()}));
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
        ASSERT_EQ(ids.size(), 1u);
        const test::Xvfb::Geometry want = test::errorDialogGeometry(message);
        const test::Xvfb::Geometry window = xvfb.waitForGeometry(ids[0], want);
        EXPECT_EQ(window, want);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // painted
        shot(shotName);
        EXPECT_EQ(waitForEnd(pid, 0.2), std::nullopt) << "the dialog waits for the player";
        if (closing == Closing::OkButton) xvfb.clickDialogButton(window);
        else xvfb.requestClose(ids[0]);
        EXPECT_EQ(waitForEnd(pid), 0);
    }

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
    server->publish(launchingRelease(*server), {{"notes.txt", "hello\n"}}, test::testKey("product"));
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
    server->publish(launchingRelease(*server, "offline: true\n"), {{"notes.txt", "hello\n"}}, test::testKey("product"));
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
    server->publish("v1: []\n", {}, test::testKey("other"));
    const pid_t pid = start(online);
    expectDialogThenClose(
        pid, userMessage({Error::Kind::Unexpected, "openpgp: signature made by unknown entity"}, communityLink),
        "dialog-unknown-key");
}

TEST_F(Program, WindowManagerCloseEndsTheRunAtTheDialogAndDuringALongCommand) {
    expectDialogThenClose(start(offline), userMessage({Error::Kind::Network, ""}, communityLink),
                          "dialog-window-manager-close", Closing::WindowManager);

    server->publish("v1:\n  - {command: [/bin/sh, -c, 'echo $$ > command.pid; exec sleep 600']}\n", {},
                    test::testKey("product"));
    const pid_t pid = start(online);
    const auto ids = xvfb.windows("Zorvik Client");
    ASSERT_EQ(ids.size(), 1u);
    const std::string commandPid = home / ".minecraft/zorvik/command.pid";
    const auto commandRuns = [&] { return fs::exists(commandPid) && !test::readFile(commandPid).empty(); };
    for (int i = 0; i < 200 && !commandRuns(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(commandRuns());
    xvfb.requestClose(ids[0]);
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
    const std::regex temporary(R"(notes\.txt\.[0-9]{19})");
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
}

TEST_F(Program, SecondStartWhileTheDialogShowsEndsSilently) {
    const pid_t first = start(offline);
    ASSERT_EQ(xvfb.windows("Zorvik Client").size(), 1u);
    const test::ProcessResult second = test::runProcess({offline}, {.env = env(), .timeoutSeconds = 20});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(xvfb.windows("Zorvik Client").size(), 1u);
    expectDialogThenClose(first, userMessage({Error::Kind::Network, ""}, communityLink), "dialog-first-start");
}

}  // namespace
}  // namespace zorvik
