// The update run end to end: a tree published by the maker's tool, served by nginx on
// loopback, installed into a temporary home. nginx's access log witnesses what was fetched.
#include "update/updater.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <thread>

#include "platform/env.hpp"
#include "platform/single_instance_lock.hpp"
#include "support/content_server.hpp"
#include "support/process.hpp"
#include "support/recording_ui.hpp"
#include "support/scoped_env.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// Archives of one folder holding bin/start, made by the real tools.
std::map<std::string, std::string> archives(const test::TempDir& work) {
    fs::create_directories(work / "pack/bin");
    test::writeFile(work / "pack/bin/start", "#!/bin/sh\n");
    const std::string tar = work / "pack.tar";
    EXPECT_EQ(test::runProcess({"tar", "-C", work / "pack", "-cf", tar, "bin"}).status, 0);
    EXPECT_EQ(test::runProcess({"sh", "-c", "gzip -kc '" + tar + "' > '" + tar + ".gz'"}).status, 0);
    EXPECT_EQ(test::runProcess({"zstd", "-q", "-k", tar, "-o", tar + ".zst"}).status, 0);
    return {{"pack.tar", test::readFile(tar)},
            {"pack.tar.gz", test::readFile(tar + ".gz")},
            {"pack.tar.zst", test::readFile(tar + ".zst")},
            {"notes.txt", "plain payload\n"}};
}

class Update : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home / "Documents");
        const auto dir = InstallDir();
        ASSERT_TRUE(dir.has_value()) << dir.error().text;
        installDir = *dir;
    }

    Result<> run() { return zorvik::Update(ui, installDir, source()); }
    // A start that reaches no server: nothing listens at the address.
    Result<> runWithoutServer() {
        UpdateSource unreachable = source();
        unreachable.server = noServer;
        return zorvik::Update(ui, installDir, unreachable);
    }

    UpdateSource source() {
        return {.server = server.host(),
                .client = &client,
                .trusted = {key.publicRing, test::productUserId},
                .bootstrapFile = &bootstrapFile,
                .lock = &lock};
    }

    // Payload requests (a digest query) and signature requests (a time query) logged since
    // the last call.
    std::vector<std::string> newRequests() {
        const auto log = server.nginx().accessLog(seen_);
        std::vector<std::string> requests(log.begin() + static_cast<long>(seen_), log.end());
        seen_ = log.size();
        return requests;
    }
    static size_t payloadRequests(const std::vector<std::string>& requests) {
        static const std::regex payload(R"(GET /[^ ]*\?[0-9a-f]{64} )");
        return std::ranges::count_if(requests,
                                     [](const std::string& line) { return std::regex_search(line, payload); });
    }

    test::TempDir home;
    test::ScopedEnv homeVariable{"HOME", home.path()};
    test::TempDir work;
    test::ContentServer server;
    test::OpenPgpKey key = test::testKey("product");
    UpdateClient client{UpdateClientOptions{.extraCaFile = test::Nginx::caFile()}};
    test::RecordingUI ui;
    std::string installDir;
    const std::string bootstrapFile = "/opt/zorvik client/bootstrap";
    const std::string noServer = "127.0.0.1:" + std::to_string(test::freeLoopbackPort());
    SingleInstanceLock lock;

private:
    size_t seen_ = 0;
};

TEST_F(Update, InstallsEveryKindOfPayloadThenOnlyWhatChanged) {
    server.publish(
        "v1:\n"
        "  - {src: " +
            server.url("pack.tar.zst") +
            ", dst: zst}\n"
            "  - {src: " +
            server.url("pack.tar.gz") +
            ", dst: \"%INSTALLDIR%/gz\"}\n"
            "  - {src: " +
            server.url("pack.tar") +
            ", dst: tar}\n"
            "  - {src: " +
            server.url("notes.txt") +
            ", dst: lib/notes.txt}\n"
            "  - command: [/bin/sh, -c, 'echo \"$0\" > mark', '%BOOTSTRAP%']\n"
            "  - {command: [/bin/false], ifos: [windows]}\n",
        archives(work), key);

    ASSERT_TRUE(run().has_value());
    for (const char* dir : {"zst", "gz", "tar"}) {
        SCOPED_TRACE(dir);
        EXPECT_TRUE(fs::exists(installDir + "/" + dir + "/bin/start"));
        EXPECT_TRUE(fs::is_directory(installDir + "/" + dir + "/._bootstrap"));
        EXPECT_TRUE(fs::exists(installDir + "/" + dir + ".gpg"));
    }
    EXPECT_EQ(test::readFile(installDir + "/lib/notes.txt"), "plain payload\n");  // relative dst
    EXPECT_EQ(test::readFile(installDir + "/lib/notes.txt.gpg"), test::readFile(server.tree() + "/notes.txt.gpg"));
    EXPECT_EQ(test::readFile(installDir + "/mark"), bootstrapFile + "\n");
    EXPECT_EQ(fs::read_symlink(home / "Documents/Zorvik Client"), installDir);
    EXPECT_EQ(fs::current_path(), installDir);
    // No temporary download is left beside any destination.
    for (const auto& entry : fs::directory_iterator(installDir))
        EXPECT_EQ(entry.path().filename().string().find(".1"), std::string::npos) << entry.path();

    // Every signature is fetched before the first payload.
    const auto cold = newRequests();
    ASSERT_EQ(cold.size(), 10u);           // manifest signature and manifest, 4 signatures, 4 payloads
    EXPECT_EQ(payloadRequests(cold), 5u);  // the manifest and the 4 payloads
    for (const size_t i : {0, 2, 3, 4, 5}) EXPECT_NE(cold[i].find(".gpg?"), std::string::npos) << cold[i];

    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(payloadRequests(newRequests()), 1u);  // the manifest alone

    fs::remove(installDir + "/gz.gpg");
    ASSERT_TRUE(run().has_value());
    const auto again = newRequests();
    EXPECT_EQ(payloadRequests(again), 2u);
    EXPECT_EQ(std::ranges::count_if(
                  again, [](const std::string& l) { return l.find("GET /pack.tar.gz?") != std::string::npos; }),
              1);
}

TEST_F(Update, ReportsProgressBetweenStepsAndDuringDownloads) {
    const std::vector<double>& shown = ui.fractions;
    server.publish(
        "v1:\n"
        "  - {src: " +
            server.url("notes.txt") +
            ", dst: notes.txt}\n"
            "  - command: [/bin/true]\n"
            "  - {command: [/bin/true], ifos: [linux]}\n",
        {{"notes.txt", std::string(100000, 'x')}}, key);
    ASSERT_TRUE(run().has_value());
    ASSERT_GE(shown.size(), 9u);
    // Start, one stage per prepared step, prepared; then the download from 0 to 1.
    EXPECT_EQ(std::vector<double>(shown.begin(), shown.begin() + 6), (std::vector<double>{0, 0.25, 0.5, 0.75, 1, 0}));
    const std::vector<double> download(shown.begin() + 6, shown.end() - 2);
    EXPECT_TRUE(std::ranges::is_sorted(download));
    EXPECT_EQ(download.back(), 1);
    // Full before each of the two commands.
    EXPECT_EQ(std::vector<double>(shown.end() - 2, shown.end()), (std::vector<double>{1, 1}));

    ui.fractions.clear();
    ASSERT_TRUE(run().has_value());  // up to date: no download progress at all
    EXPECT_EQ(shown, (std::vector<double>{0, 0.25, 0.5, 0.75, 1, 1, 1}));
}

TEST_F(Update, StopsAtTheFirstFailingStep) {
    server.publish(
        "v1:\n"
        "  - {src: " +
            server.url("notes.txt") +
            ", dst: first, command: [/bin/sh, -c, 'touch mark1']}\n"
            "  - command: [/bin/sh, -c, 'exit 7']\n"
            "  - command: [/bin/sh, -c, 'touch mark3']\n",
        {{"notes.txt", "x"}}, key);
    const Result<> ran = run();
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error().text, "exit status 7");
    EXPECT_TRUE(fs::exists(installDir + "/mark1"));
    EXPECT_TRUE(fs::exists(installDir + "/first.gpg"));
    EXPECT_FALSE(fs::exists(installDir + "/mark3"));
}

TEST_F(Update, APayloadThatFailsItsCheckIsNotInstalledNorRecorded) {
    server.publish("v1:\n  - {src: " + server.url("notes.txt") + ", dst: notes.txt}\n", {{"notes.txt", "good"}}, key);
    test::writeFile(server.tree() + "/notes.txt", "tampered");
    const Result<> ran = run();
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error().text, "openpgp: invalid signature: hash tag doesn't match");
    EXPECT_FALSE(fs::exists(installDir + "/notes.txt"));
    EXPECT_FALSE(fs::exists(installDir + "/notes.txt.gpg"));
    EXPECT_TRUE(fs::is_empty(installDir));  // no temporary download left either
}

// The check of a payload starts before its download; a signature it cannot even start with
// still fails only once the payload has arrived, with the text of the check.
TEST_F(Update, APayloadSignatureThatCannotBeCheckedFailsAfterTheDownload) {
    server.publish("v1:\n  - {src: " + server.url("notes.txt") + ", dst: notes.txt}\n", {{"notes.txt", "good"}}, key);
    test::writeFile(server.tree() + "/notes.txt.gpg", "<html>not found</html>\n");
    newRequests();
    const Result<> ran = run();
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error().text, "EOF");
    EXPECT_EQ(payloadRequests(newRequests()), 2u) << "the manifest and the payload";
    EXPECT_TRUE(fs::is_empty(installDir));
}

// Only names the program makes (a destination or its signature file, ".", 19 digits) are
// removed, and only when older than a whole request; never another step's destination.
TEST_F(Update, RemovesOnlyStaleTemporaryFilesBesideTheDestinations) {
    const std::string lookalike = "notes.txt.1781000000000000001";
    server.publish(
        "v1:\n"
        "  - {src: " +
            server.url("notes.txt") +
            ", dst: lib/notes.txt}\n"
            "  - {src: " +
            server.url("libfoo.so") +
            ", dst: \"%INSTALLDIR%/lib/libfoo.so\"}\n"
            "  - {src: " +
            server.url("other") + ", dst: lib/" + lookalike + "}\n",
        {{"notes.txt", "x"}, {"libfoo.so", "library"}, {"other", "another step's payload"}}, key);
    ASSERT_TRUE(run().has_value());
    const fs::path lib = installDir + "/lib";
    const auto age = [](const fs::path& path, std::chrono::seconds by) {
        fs::last_write_time(path, fs::file_time_type::clock::now() - by);
    };
    const std::vector<std::string> stale = {"notes.txt.1781000000000000000", "notes.txt.gpg.0000000000000000123",
                                            "libfoo.so.1781000000000000000"};
    const std::vector<std::string> kept = {
        "libfoo.so.1",                     // another library's payload
        "notes.txt.12345",                 // a name the program does not make
        "notes.txt.17810000000000000000",  // 20 digits
        "notes.txt.178100000000000000",    // 18 digits
        "notes.txt.178100000000000000a",
        "notes.txt.",
        "notes.txtx.1781000000000000000",
        "other.1781000000000000000",      // beside no destination
        "notes.txt.1781000000000000002",  // a folder of that name
        "notes.txt.1781000000000000003",  // 9 minutes old: a run inside its request limit may write it
    };
    for (const auto& name : stale) test::writeFile(lib / name, "left by a killed run");
    for (const auto& name : kept) test::writeFile(lib / name, "someone else's");
    fs::remove(lib / "notes.txt.1781000000000000002");
    fs::create_directory(lib / "notes.txt.1781000000000000002");
    for (const auto& entry : fs::directory_iterator(lib)) age(entry.path(), std::chrono::minutes(11));
    const std::string keptLeft = installDir + "/bootstrap.manifest.yml.gpg.1781000000000000000";  // while kept
    test::writeFile(keptLeft, "left by a killed run");
    age(keptLeft, std::chrono::minutes(11));
    age(lib / "notes.txt.1781000000000000003", std::chrono::minutes(9));
    const std::string signature = test::readFile(lib / "notes.txt.gpg");

    ASSERT_TRUE(run().has_value());  // up to date: nothing downloaded, yet the stale files go
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(lib / name)) << name;
    EXPECT_FALSE(fs::exists(keptLeft));
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(lib / name)) << name;
    EXPECT_EQ(test::readFile(lib / lookalike), "another step's payload");
    EXPECT_EQ(test::readFile(lib / "libfoo.so"), "library");
    EXPECT_EQ(test::readFile(lib / "notes.txt.gpg"), signature);
}

TEST_F(Update, NoStepForThisPlatformIsUnsupportedAfterTheWorkingDirectoryChanged) {
    server.publish("v1:\n  - {command: [/bin/true], ifos: [windows, mac_x64, darwin_amd64, Linux]}\n", {}, key);
    const Result<> ran = run();
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error().text, "unsupported OS");
    EXPECT_FALSE(ran.error().isNetwork());
    EXPECT_EQ(fs::current_path(), installDir);
}

TEST_F(Update, ForkStepsRunInTheirOwnGroupsAndReleaseTheLockOnce) {
    const std::string lockPath = installDir + "/bootstrap.lock";
    ASSERT_EQ(lock.TryLock(lockPath), SingleInstanceLock::State::Held);
    const std::string launch =
        "read a b c d g rest < /proc/$$/stat; echo $g > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"; exec sleep 5";
    server.publish(
        "v1:\n"
        "  - {command: [/bin/sh, -c, '" +
            launch +
            "', group1], fork: true}\n"
            "  - {command: [/bin/sh, -c, '" +
            launch + "', group2], fork: yes}\n",
        {}, key);
    const auto started = std::chrono::steady_clock::now();
    const Result<> ran = run();
    ASSERT_TRUE(ran.has_value()) << ran.error().text;
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));  // a pause after each
    // The lock is free for the next start while the launched processes live.
    const int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
    for (const char* name : {"group1", "group2"}) {
        const pid_t group = std::stoi(test::readFile(installDir + "/" + name));
        EXPECT_NE(group, getpgrp());
        EXPECT_EQ(kill(-group, 0), 0);  // outlives the run
        kill(-group, SIGKILL);
    }
}

// A release whose one payload is installed and whose command notes each run's placeholders.
std::string keptRelease(const test::ContentServer& server, const std::string& top, const std::string& command) {
    return top +
           "v1:\n"
           "  - {src: " +
           server.url("notes.txt") +
           ", dst: lib/notes.txt}\n"
           "  - {src: " +
           server.url("tool.exe") +
           ", dst: tool.exe, ifos: [windows]}\n"  // never installed, and not for this platform
           "  - command: [/bin/sh, -c, '" +
           command + "', '%BOOTSTRAP%', '%INSTALLDIR%']\n";
}

constexpr const char* noteRun = "echo \"$0 $1\" >> ran";

// A failure's text without the time that each signature request carries.
std::string timeless(const Error& error) {
    static const std::regex time(R"(\.gpg\?[0-9]+)");
    return std::regex_replace(error.text, time, ".gpg?TIME");
}

// After a good run, a start without the server runs the kept manifest only when it verifies,
// says offline: true and finds every payload it installs installed; otherwise the network's
// failure stands, as without a kept manifest.
TEST_F(Update, AStartWithoutTheServerRunsTheKeptManifestOnlyWhenItMayRunAsKept) {
    const Result<> bare = runWithoutServer();
    ASSERT_FALSE(bare.has_value());
    ASSERT_TRUE(bare.error().isNetwork());
    const std::string kept = installDir + "/bootstrap.manifest.yml";
    const std::map<std::string, std::string> files = {{"notes.txt", "notes\n"}, {"tool.exe", "tool"}};

    struct Case {
        const char* name;
        std::string top;              // what the release has above v1
        std::function<void()> stage;  // after the good run
        bool runs;
    };
    const Case cases[] = {
        {"allowed and installed", "offline: true\n", [] {}, true},
        {"merged in", "allow: &allow {offline: yes}\n<<: *allow\n", [] {}, true},
        {"not allowed", "", [] {}, false},
        {"allowed as false", "offline: false\n", [] {}, false},
        {"a payload not installed", "offline: true\n", [&] { fs::remove(installDir + "/lib/notes.txt.gpg"); }, false},
        {"kept manifest altered", "offline: true\n",
         [&] {
             std::string document = test::readFile(kept);
             document.replace(document.find("echo"), 4, "echo altered");
             test::writeFile(kept, document);
         },
         false},
        {"kept signature missing", "offline: true\n", [&] { fs::remove(kept + ".gpg"); }, false},
        // A later run that installs, then fails, leaves a mix the kept manifest does not describe.
        {"an install since", "offline: true\n",
         [&] {
             server.publish(keptRelease(server, "offline: true\n", "exit 3"), {{"notes.txt", "notes v2\n"}}, key);
             ASSERT_EQ(run().error().text, "exit status 3");
             EXPECT_EQ(test::readFile(installDir + "/lib/notes.txt"), "notes v2\n");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(installDir)) fs::remove_all(entry.path());
        server.publish(keptRelease(server, c.top, noteRun), files, key);
        ASSERT_TRUE(run().has_value());
        EXPECT_EQ(test::readFile(kept), test::readFile(server.tree() + "/bootstrap/manifest.yml"));
        EXPECT_EQ(test::readFile(kept + ".gpg"), test::readFile(server.tree() + "/bootstrap/manifest.yml.gpg"));
        c.stage();
        newRequests();

        const Result<> offline = runWithoutServer();
        const std::string online = bootstrapFile + " " + installDir + "\n";
        if (c.runs) {
            ASSERT_TRUE(offline.has_value()) << offline.error().text;
            EXPECT_EQ(test::readFile(installDir + "/ran"), online + online);
            EXPECT_EQ(test::readFile(installDir + "/lib/notes.txt"), "notes\n");
        } else {
            ASSERT_FALSE(offline.has_value());
            EXPECT_TRUE(offline.error().isNetwork());
            EXPECT_EQ(timeless(offline.error()), timeless(bare.error()));
            EXPECT_EQ(test::readFile(installDir + "/ran"), online);
        }
        EXPECT_EQ(newRequests(), std::vector<std::string>{});  // not even the payloads' signatures
        EXPECT_FALSE(fs::exists(installDir + "/tool.exe"));
    }
}

// A payload's signature that cannot be fetched falls back as the manifest does; a failure that
// is not the network's never does, even with a kept manifest that could run.
TEST_F(Update, OnlyANetworkFailureBeforeTheStepsRunFallsBack) {
    server.publish(keptRelease(server, "offline: true\n", noteRun), {{"notes.txt", "notes\n"}}, key);
    ASSERT_TRUE(run().has_value());
    const std::string once = bootstrapFile + " " + installDir + "\n";

    struct Case {
        const char* name;
        std::string manifest;
        std::function<void()> damage;
        const char* wantFailure;  // nullptr: the kept manifest runs
    };
    const Case cases[] = {
        {"a payload signature unreachable",
         "v1:\n  - {src: https://" + noServer + "/notes.txt, dst: lib/notes.txt}\n  - command: [/bin/false]\n", [] {},
         nullptr},
        {"manifest not signed by the key", "offline: true\nv1: []\n",
         [&] { test::writeFile(server.tree() + "/bootstrap/manifest.yml", "offline: true\nv1: [{command: [x]}]\n"); },
         "openpgp: invalid signature: hash tag doesn't match"},
        {"manifest that does not decode", "offline: true\nv1: steps\n", [] {},
         "cannot decode manifest: line 2: v1 is \"steps\", want a sequence"},
        {"a payload signature that is no signature",
         "v1:\n  - {src: " + server.url("notes.txt") + ", dst: lib/notes.txt}\n  - command: [/bin/false]\n",
         [&] { test::writeFile(server.tree() + "/notes.txt.gpg", "<html>not found</html>\n"); }, "EOF"},
    };
    std::string ran = once;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.publish(c.manifest, {{"notes.txt", "notes v2\n"}}, key);
        c.damage();
        const Result<> updated = run();
        if (c.wantFailure == nullptr) {
            ASSERT_TRUE(updated.has_value()) << updated.error().text;
            ran += once;
        } else {
            ASSERT_FALSE(updated.has_value());
            EXPECT_EQ(updated.error().text, c.wantFailure);
        }
        EXPECT_EQ(test::readFile(installDir + "/ran"), ran);
        EXPECT_EQ(test::readFile(installDir + "/lib/notes.txt"), "notes\n");
    }
}

}  // namespace
}  // namespace zorvik
