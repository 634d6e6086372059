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

#include "base/run_log.hpp"
#include "http/update_client.hpp"
#include "http/update_url.hpp"
#include "platform/env.hpp"
#include "platform/single_instance_lock.hpp"
#include "support/content_server.hpp"
#include "support/fault_server.hpp"
#include "support/nginx.hpp"
#include "support/process.hpp"
#include "support/recording_ui.hpp"
#include "support/scoped_env.hpp"
#include "update/update_source.hpp"
#include "update/update_step.hpp"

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
    Result<> runWithoutServer() { return runAgainst(noServer); }
    // A start that asks another server (host and path) for the manifest.
    Result<> runAgainst(std::string_view manifestServer) {
        UpdateSource other = source();
        other.servers = {std::string(manifestServer)};
        return zorvik::Update(ui, installDir, other);
    }

    UpdateSource source() {
        return {.servers = {server.host()},
                .client = &client,
                .trusted = {key.publicRing, test::productUserId},
                .bootstrapFile = &bootstrapFile,
                .lock = &lock,
                .log = RunLog(logFile)};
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
    const std::string logFile = work / "run.log";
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

// Each start in turn, into one install folder. A serial is recorded once its manifest passed
// every check and before any step runs, so a release whose steps fail still bars older ones.
TEST_F(Update, ASerialNeverGoesBackAndAnExpiredManifestIsRefused) {
    struct Case {
        const char* name;
        std::string document;
        std::string want;  // the run's failure; empty: it succeeds
        std::string recorded;
    } const cases[] = {
        {"a first serial, its step failing", "serial: 5\nv1:\n  - command: [/bin/sh, -c, 'exit 3']\n", "exit status 3",
         "5"},
        {"a lower serial", "serial: 4\nv1:\n  - command: [/bin/true]\n",
         "manifest serial older than the one accepted: 4 (5)", "5"},
        {"no serial after one", "v1:\n  - command: [/bin/true]\n",
         "manifest without serial after a serial was accepted: 5", "5"},
        {"the same serial again", "serial: 5\nv1:\n  - command: [/bin/true]\n", "", "5"},
        {"a higher serial", "serial: 6\nv1:\n  - command: [/bin/true]\n", "", "6"},
        {"an expired manifest, higher still",
         "serial: 7\nexpires: 2020-01-31T00:00:00Z\nv1:\n  - command: [/bin/true]\n",
         "manifest expired: 2020-01-31T00:00:00Z", "6"},
        {"an expiry to come", "serial: 7\nexpires: 2999-01-31T00:00:00Z\nv1:\n  - command: [/bin/true]\n", "", "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.publish(c.document, {}, key);
        const Result<> ran = run();
        EXPECT_EQ(ran ? "" : ran.error().text, c.want);
        EXPECT_EQ(test::readFile(installDir + "/bootstrap.serial"), c.recorded);
    }
}

// Only the player's own account writes the serial's file, so one it cannot read (edited by
// hand, say) must not refuse every later start: it is replaced by the verified manifest's
// serial, as a file that is none would be, and the run goes on. A folder there cannot be
// replaced, which costs only the record.
TEST_F(Update, ASerialFileThatCannotBeReadIsReplacedAndTheStartGoesOn) {
    const std::string serialFile = installDir + "/bootstrap.serial";
    const std::string replaced = "unreadable serial file: " + serialFile + " (replaced by this manifest's serial)";
    struct Case {
        const char* name;
        std::optional<std::string> held;  // none: a folder
        std::string want;                 // the run's failure; empty: it succeeds
        std::string recorded;             // empty: still a folder
        std::vector<std::string> logged;
    } const cases[] = {
        {"a line feed after it, higher", "43\n", "manifest serial older than the one accepted: 42 (43)", "43\n", {}},
        {"a line feed after it, equal", "42\n", "", "42\n", {}},
        {"a line feed after it, lower", "41\n", "", "42", {}},
        {"empty", "", "", "42", {replaced}},
        {"two line feeds", "43\n\n", "", "42", {replaced}},
        {"over 2^64", "18446744073709551616", "", "42", {replaced}},
        {"over the highest serial a manifest may carry", "18446744073709551615", "", "42", {replaced}},
        {"a folder",
         std::nullopt,
         "",
         "",
         {"read " + serialFile + ": is a directory (replaced by this manifest's serial)",
          "serial not recorded: rename "}},
    };
    server.publish("serial: 42\nv1:\n  - command: [/bin/true]\n", {}, key);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(serialFile);
        fs::remove(logFile);
        if (c.held) test::writeFile(serialFile, *c.held);
        else fs::create_directory(serialFile);
        const Result<> ran = run();
        EXPECT_EQ(ran ? "" : ran.error().text, c.want);
        EXPECT_EQ(c.recorded.empty() ? "" : test::readFile(serialFile), c.recorded);
        const std::string log = test::fileContent(logFile).value_or("");
        for (const std::string& line : c.logged) EXPECT_NE(log.find(line), std::string::npos) << log;
        if (c.logged.empty()) {
            EXPECT_EQ(log.find("serial"), std::string::npos) << log;
        }
    }
}

// A destination that is one of the program's own files would replace the lock, bar every later
// release through the serial's file, or make every start download again: the run is refused
// before any step installs or runs, and before any payload is fetched.
TEST_F(Update, AStepInstallingOverTheProgramsOwnFilesIsRefusedBeforeAnyStepRuns) {
    server.publish("v1:\n  - {src: " + server.url("notes.txt") +
                       ", dst: notes.txt}\n"
                       "  - command: [/bin/sh, -c, 'touch ran']\n"
                       "  - {src: " +
                       server.url("notes.txt") + ", dst: \"%INSTALLDIR%/bootstrap.serial\"}\n",
                   {{"notes.txt", "18446744073709551615"}}, key);
    newRequests();
    const Result<> ran = run();
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error().text, "destination is one of the program's own files: " + installDir + "/bootstrap.serial");
    EXPECT_FALSE(ran.error().isNetwork());
    EXPECT_EQ(payloadRequests(newRequests()), 1u) << "the manifest alone";
    EXPECT_FALSE(fs::exists(installDir + "/notes.txt"));
    EXPECT_FALSE(fs::exists(installDir + "/ran"));
    EXPECT_FALSE(fs::exists(installDir + "/bootstrap.serial"));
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

// With every download's size pinned, the bar shows the whole run's bytes as one fraction that
// only grows; without the pins each download goes from 0 to 1 again.
TEST_F(Update, TheBarShowsTheWholeRunWhenEveryDownloadPinsItsSize) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> pins;
        bool wholeRun;
    };
    // Unpinned first: pinning writes a serial, which a release without one could not follow.
    const Case cases[] = {{"nothing pinned", std::nullopt, false}, {"sizes pinned", test::pinned, true}};
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = "row" + std::to_string(++row);
        std::string steps = "v1:\n";
        std::map<std::string, std::string> files;
        for (const std::string name : {"a.bin", "b.bin", "c.bin"}) {
            steps += "  - {src: " + server.url(name) + ", dst: " + dir + "/" + name + "}\n";
            files[name] = std::string(300'000, name[0]);
        }
        server.publish(steps, files, key, c.pins);
        ui.fractions.clear();
        const Result<> ran = run();
        ASSERT_TRUE(ran.has_value()) << ran.error().text;
        // After the start, one stage per prepared step and the full bar of "prepared".
        ASSERT_GT(ui.fractions.size(), 5u);
        const std::vector<double> downloads(ui.fractions.begin() + 5, ui.fractions.end());
        EXPECT_EQ(downloads.back(), 1);
        EXPECT_EQ(std::ranges::is_sorted(downloads), c.wholeRun);
        if (!c.wholeRun) {
            EXPECT_EQ(std::ranges::count(downloads, 0.0), 3);
        }
    }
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

// Requests overlap, yet the run ends as if each were made at its step's turn: the first failure
// in manifest order, whichever transfer ended first; nothing after it installed or run; commands
// in order; the lock released at the first launch, after which a download keeps nothing; and a
// run that fails leaves no transfer going. The fault server delays or spoils chosen payloads.
TEST_F(Update, OverlappingRequestsEndAsRequestsMadeInTurn) {
    const test::FaultServer faults(test::FaultServer::Transport::Plain, std::chrono::milliseconds{0}, server.tree());
    const auto step = [&](const std::string& path, const std::string& dst, const std::string& then) {
        return "  - {src: " + faults.url(path) + ", dst: " + dst + ", command: [/bin/sh, -c, '" + then + "']}\n";
    };
    const std::string lockState = "flock -n bootstrap.lock true && echo free >> order || echo held >> order";
    struct Case {
        const char* name;
        std::string steps;
        std::string want;  // the run's failure; empty: it succeeds
        std::string order;
        std::vector<std::string> installed;
    };
    const Case cases[] = {
        {"an earlier failure that ends after a later one",
         step("/after/1/bad.txt", "a", "echo a >> order") + step("/ranges/5000/big.txt", "b", "echo b >> order"),
         "openpgp: invalid signature: hash tag doesn't match",
         "",
         {}},
        {"an earlier failure that ends after later successes",
         step("/after/1/bad.txt", "a", "echo a >> order") + step("/ranges/0/notes.txt", "b", "echo b >> order") +
             step("/ranges/0/notes.txt", "c", "echo c >> order"),
         "openpgp: invalid signature: hash tag doesn't match",
         "",
         {}},
        {"a later failure after earlier slow successes",
         step("/after/1/notes.txt", "a", "echo a >> order") + step("/ranges/5000/big.txt", "b", "echo b >> order"),
         "unexpected EOF",
         "a\n",
         {"a"}},
        {"slow and fast payloads, commands in order",
         step("/after/1/notes.txt", "a", "echo a >> order") + step("/ranges/0/notes.txt", "b", "echo b >> order") +
             step("/after/0.5/big.txt", "c", "echo c >> order"),
         "",
         "a\nb\nc\n",
         {"a", "b", "c"}},
        {"the lock released at the first launch",
         step("/ranges/0/notes.txt", "a", lockState) + "  - {command: [/bin/true], fork: true}\n" +
             step("/ranges/0/notes.txt", "b", lockState) + step("/ranges/5000/big.txt", "c", "echo c >> order"),
         "unexpected EOF",
         "held\nfree\n",
         {"a", "b"}},
        {"a failure while a later payload still drips in",
         "  - command: [/bin/sh, -c, 'exit 3']\n" + step("/drip-file/1/big.txt", "b", "echo b >> order"),
         "exit status 3",
         "",
         {}},
    };
    const auto threads = [] {
        return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
    };
    const std::map<std::string, std::string> files = {
        {"notes.txt", "notes\n"}, {"bad.txt", "bad\n"}, {"big.txt", std::string(100'000, 'b')}};
    // The client's own thread, started by its first request, lives as long as the client.
    (void)NewUpdateURL(faults.url("/")).DownloadToPayload(client);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(installDir)) fs::remove_all(entry.path());
        server.publish("v1:\n" + c.steps, files, key);
        test::writeFile(server.tree() + "/bad.txt", "tampered\n");
        SingleInstanceLock runLock;
        ASSERT_EQ(runLock.TryLock(installDir + "/bootstrap.lock"), SingleInstanceLock::State::Held);
        UpdateSource locked = source();
        locked.lock = &runLock;
        const auto before = threads();
        const Result<> ran = zorvik::Update(ui, installDir, locked);
        EXPECT_EQ(ran ? "" : ran.error().text, c.want);
        EXPECT_EQ(threads(), before) << "a transfer outlived the run";
        EXPECT_EQ(test::fileContent(installDir + "/order").value_or(""), c.order);
        for (const char* dst : {"a", "b", "c"}) {
            const bool installed = std::ranges::find(c.installed, dst) != c.installed.end();
            EXPECT_EQ(fs::exists(installDir + "/" + dst + ".gpg"), installed) << dst;
        }
        // After the launch no download is kept: the cut one left nothing beside its destination.
        if (c.order == "held\nfree\n") {
            for (const auto& entry : fs::directory_iterator(installDir))
                EXPECT_FALSE(entry.path().filename().string().starts_with("c.")) << entry.path();
        }
    }
}

// A step's record is read at its own turn: the steps before it run as they would without it.
TEST_F(Update, AnUnreadableRecordFailsItsStepAfterTheStepsBefore) {
    server.publish("v1:\n  - command: [/bin/sh, -c, 'touch mark1']\n  - {src: " + server.url("notes.txt") +
                       ", dst: lib/notes.txt}\n",
                   {{"notes.txt", "x"}}, key);
    fs::create_directories(installDir + "/lib/notes.txt.gpg");
    const Result<> ran = run();
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error().text, "read lib/notes.txt.gpg: is a directory");
    EXPECT_TRUE(fs::exists(installDir + "/mark1"));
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
// removed, and only when older than a whole request; never another step's destination. Kept
// downloads of another release (a destination, ".", 64 hexadecimal digits) go whatever their age.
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
                                            "libfoo.so.1781000000000000000",
                                            "notes.txt." + std::string(64, 'a')};  // another release's kept bytes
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
        "notes.txt." + std::string(64, 'A'),
        "notes.txt." + std::string(63, 'a'),
    };
    for (const auto& name : stale) test::writeFile(lib / name, "left by a killed run");
    for (const auto& name : kept) test::writeFile(lib / name, "someone else's");
    fs::remove(lib / "notes.txt.1781000000000000002");
    fs::create_directory(lib / "notes.txt.1781000000000000002");
    for (const auto& entry : fs::directory_iterator(lib)) age(entry.path(), std::chrono::minutes(11));
    // Left while the manifest was kept, and while a serial was recorded.
    const std::vector<std::string> ownLeft = {installDir + "/bootstrap.manifest.yml.gpg.1781000000000000000",
                                              installDir + "/bootstrap.serial.1781000000000000000"};
    for (const auto& left : ownLeft) {
        test::writeFile(left, "left by a killed run");
        age(left, std::chrono::minutes(11));
    }
    age(lib / "notes.txt.1781000000000000003", std::chrono::minutes(9));
    const std::string signature = test::readFile(lib / "notes.txt.gpg");

    ASSERT_TRUE(run().has_value());  // up to date: nothing downloaded, yet the stale files go
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(lib / name)) << name;
    for (const auto& left : ownLeft) EXPECT_FALSE(fs::exists(left)) << left;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(lib / name)) << name;
    EXPECT_EQ(test::readFile(lib / lookalike), "another step's payload");
    EXPECT_EQ(test::readFile(lib / "libfoo.so"), "library");
    EXPECT_EQ(test::readFile(lib / "notes.txt.gpg"), signature);
}

// A payload of several megabytes, as "big.bin" to dst "big.bin", fetched from the content server
// or from the fault server serving its tree, by a run that holds the lock, as the program's runs do.
class Resume : public Update {
protected:
    void SetUp() override {
        Update::SetUp();
        ASSERT_EQ(lock.TryLock(installDir + "/bootstrap.lock"), SingleInstanceLock::State::Held);
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + i / 251);
    }

    void publish(const std::string& src) {
        server.publish("v1:\n  - {src: " + src + ", dst: big.bin}\n", {{"big.bin", payload}}, key);
        signature = UpdateSignature(test::readFile(server.tree() + "/big.bin.gpg"));
    }
    std::string kept(const UpdateSignature& of) const { return keptDownloadOf(installDir + "/big.bin", of); }
    // The payload's requests since the last look: "STATUS BYTES" as nginx logged them.
    std::vector<std::string> payloadAnswers() {
        std::vector<std::string> answers;
        for (const std::string& line : newRequests())
            if (line.find("GET /big.bin?") != std::string::npos)
                answers.push_back(line.substr(line.rfind(' ', line.rfind(' ') - 1) + 1));
        return answers;
    }
    std::string payloadAnswer() {
        const std::vector<std::string> answers = payloadAnswers();
        return answers.empty() ? "" : answers.back();
    }
    // Only the installed payload, its record, the lock and the kept manifest are left.
    void expectInstalledAlone() const {
        EXPECT_TRUE(test::readFile(installDir + "/big.bin") == payload);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(installDir)) names.push_back(entry.path().filename());
        std::ranges::sort(names);
        EXPECT_EQ(names, (std::vector<std::string>{"big.bin", "big.bin.gpg", "bootstrap.lock", "bootstrap.manifest.yml",
                                                   "bootstrap.manifest.yml.gpg"}));
    }

    std::string payload = std::string(6'000'000, '\0');
    UpdateSignature signature;
};

// Bytes kept by an earlier run (killed, its window closed, failed) are continued when they are
// this release's and younger than a day; any other kept bytes are removed and not used.
TEST_F(Resume, KeptBytesOfThisReleaseAreContinuedAndNoOthers) {
    publish(server.url("big.bin"));
    const std::string half = payload.substr(0, payload.size() / 2);
    const std::string total = std::to_string(payload.size());
    struct Case {
        const char* name;
        std::string file;
        std::string kept;
        std::chrono::hours age;
        std::string want;  // the payload's answer
    };
    const Case cases[] = {
        {"this release's", kept(signature), half, std::chrono::hours(23),
         "206 " + std::to_string(payload.size() - half.size())},
        {"this release's, whole", kept(signature), payload, std::chrono::hours(0), "416"},
        {"this release's, over a day old", kept(signature), half, std::chrono::hours(25), "200 " + total},
        {"another release's", kept(UpdateSignature("another signature")), half, std::chrono::hours(0), "200 " + total},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(installDir + "/big.bin.gpg");
        test::writeFile(c.file, c.kept);
        fs::last_write_time(c.file, fs::file_time_type::clock::now() - c.age);
        newRequests();
        ui.fractions.clear();
        const Result<> ran = run();
        ASSERT_TRUE(ran) << ran.error().text;
        EXPECT_TRUE(payloadAnswer().starts_with(c.want));
        expectInstalledAlone();
        if (c.want.starts_with("206")) {
            // From 0 as the download begins, the bar goes straight to the fraction kept, or past
            // it when the download began ahead of its turn.
            const auto begun = std::ranges::find(ui.fractions, 0.0);
            const std::vector<double> download(std::find(begun + 1, ui.fractions.end(), 0.0), ui.fractions.end());
            ASSERT_GE(download.size(), 2u);
            EXPECT_GE(download[1], 0.5);
            EXPECT_TRUE(std::ranges::is_sorted(download));
            EXPECT_EQ(download.back(), 1.0);
            // The log says so, then that the payload was installed.
            const std::string log = test::readFile(logFile);
            EXPECT_TRUE(
                std::regex_search(log, std::regex(" install big\\.bin: resumed from " + std::to_string(half.size()) +
                                                  " bytes\n[0-9/: ]{19} install big\\.bin: " + total + " bytes\n$")))
                << log;
        }
    }
}

// Kept bytes are the program's own, but an earlier run may have had them from a hostile server:
// when they fail the check, they are dropped and the payload fetched once more from its start.
// Bytes that fail it then are removed too, and the run fails.
TEST_F(Resume, KeptBytesThatFailTheCheckAreFetchedOnceMoreFromTheStart) {
    publish(server.url("big.bin"));
    const std::string junk(payload.size() / 2, 'x');
    const std::string total = std::to_string(payload.size());
    const std::string half = std::to_string(junk.size());
    const std::string dropped = " install big\\.bin: kept bytes dropped: " + half +
                                " \\(openpgp: invalid signature: hash tag doesn't match\\)\n";
    test::writeFile(kept(signature), junk);
    newRequests();
    const Result<> ran = run();
    ASSERT_TRUE(ran) << ran.error().text;
    EXPECT_EQ(payloadAnswers(), (std::vector<std::string>{"206 " + half, "200 " + total}));
    const std::string log = test::readFile(logFile);
    EXPECT_TRUE(std::regex_search(log, std::regex(dropped + "[0-9/: ]{19} install big\\.bin: " + total + " bytes\n$")))
        << log;
    expectInstalledAlone();

    // A server that serves junk itself gets no third try.
    fs::remove(installDir + "/big.bin.gpg");
    test::writeFile(server.tree() + "/big.bin", junk + junk);
    test::writeFile(kept(signature), junk);
    const Result<> again = run();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text, "openpgp: invalid signature: hash tag doesn't match");
    EXPECT_EQ(payloadAnswers(), (std::vector<std::string>{"206 " + half, "200 " + total}));
    EXPECT_FALSE(fs::exists(kept(signature)));
}

// On a range request only a 200 replaces the kept bytes, and the check starts over with them;
// any other answer that does not continue them fails the run and keeps them for the next start.
TEST_F(Resume, OnlyA200ReplacesKeptBytes) {
    const test::FaultServer faults(test::FaultServer::Transport::Plain, std::chrono::milliseconds{0}, server.tree());
    const std::string half = payload.substr(0, payload.size() / 2);
    struct Case {
        const char* name;
        std::string answer;  // to the range request
        std::string failure;
        bool keeps;
    };
    const Case cases[] = {
        {"a 503", "503", "answer does not continue the download: status 503", true},
        {"a 206 from another start", "from-0", "answer does not continue the download: status 206", true},
        {"an empty 200", "empty", "openpgp: invalid signature: hash tag doesn't match", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(installDir + "/big.bin.gpg");
        publish(faults.url("/ranged/" + c.answer + "/big.bin"));
        test::writeFile(kept(signature), half);
        const Result<> ran = run();
        ASSERT_FALSE(ran);
        EXPECT_EQ(ran.error().text, c.failure);
        EXPECT_FALSE(fs::exists(installDir + "/big.bin"));
        if (c.keeps) {
            EXPECT_TRUE(test::readFile(kept(signature)) == half);
        } else {
            EXPECT_FALSE(fs::exists(kept(signature)));
        }
    }
}

// Each answer starts the payload over and goes 1 MiB further than the one before, so every
// request brings new bytes: only the bound on what one download receives ends it.
TEST_F(Resume, ADownloadReceivesAtMostTwiceItsPinnedSize) {
    const test::FaultServer faults(test::FaultServer::Transport::Plain, std::chrono::milliseconds{0}, server.tree());
    server.publish("v1:\n  - {src: " + faults.url("/counted/1048576/big.bin") +
                       ", dst: big.bin, size: " + std::to_string(payload.size()) + "}\n",
                   {{"big.bin", payload}}, key);
    const Result<> ran = run();
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().text,
              "download received more than twice its limit: " + std::to_string(2 * (payload.size() + 1)) + " bytes");
    EXPECT_FALSE(fs::exists(installDir + "/big.bin"));
}

// Served by the fault server from the published tree.
TEST_F(Resume, BodiesCutEvery4MBInstallInOneRunAndAServerWithoutRangesStartsOver) {
    const test::FaultServer faults(test::FaultServer::Transport::Plain, std::chrono::milliseconds{0}, server.tree());
    struct Case {
        const char* name;
        std::string path;
        std::size_t kept;  // bytes of the payload kept before
    };
    const Case cases[] = {
        {"cut every 4 MB", "/ranges/4194304/big.bin", 0},
        {"cut every 4 MB, from kept bytes", "/ranges/4194304/big.bin", 1'000'000},
        {"no ranges", "/no-ranges/0/big.bin", 3'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(installDir + "/big.bin.gpg");
        publish(faults.url(c.path));
        test::writeFile(kept(signature), payload.substr(0, c.kept));
        const Result<> ran = run();
        ASSERT_TRUE(ran) << ran.error().text;
        expectInstalledAlone();
    }
}

// A run that has released the lock for a launch may overlap the next start, so it keeps
// nothing: its download has a name of its own and goes with its failure.
TEST_F(Resume, ARunWithoutTheLockKeepsNothing) {
    lock.Release();
    const test::FaultServer faults(test::FaultServer::Transport::Plain, std::chrono::milliseconds{0}, server.tree());
    publish(faults.url("/ranges/1000000/big.bin"));
    const Result<> ran = run();
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().text, "unexpected EOF");
    EXPECT_EQ(std::distance(fs::directory_iterator(installDir), fs::directory_iterator()), 1) << "the lock file alone";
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
std::string timeless(const std::string& text) {
    static const std::regex time(R"(\.gpg\?[0-9]+)");
    return std::regex_replace(text, time, ".gpg?TIME");
}

// After a good run, a start that cannot have a manifest (no server, or one that says it cannot
// serve the manifest's signature) runs the kept manifest only when it verifies, says
// offline: true, has not been given up for a newer release and finds every payload it installs
// installed; otherwise the failure stands, as without a kept manifest.
TEST_F(Update, AStartWithoutTheServerRunsTheKeptManifestOnlyWhenItMayRunAsKept) {
    const test::FaultServer faults(test::FaultServer::Transport::Tls);
    const std::string faultHost = "127.0.0.1:" + std::to_string(faults.port());
    const std::string kept = installDir + "/bootstrap.manifest.yml";
    const std::map<std::string, std::string> files = {{"notes.txt", "notes\n"}, {"tool.exe", "tool"}};

    struct Case {
        const char* name;
        std::string top;               // what the release has above v1
        std::function<void()> stage;   // after the good run
        std::string refused;           // why the kept manifest may not run; empty: it runs
        const char* served = nullptr;  // the fault server's path the start asks instead of none
    };
    const Case cases[] = {
        {"allowed and installed", "offline: true\n", [] {}, ""},
        {"merged in", "allow: &allow {offline: yes}\n<<: *allow\n", [] {}, ""},
        {"not allowed", "", [] {}, "kept manifest does not allow offline starts"},
        {"allowed as false", "offline: false\n", [] {}, "kept manifest does not allow offline starts"},
        {"a payload not installed", "offline: true\n", [&] { fs::remove(installDir + "/lib/notes.txt.gpg"); },
         "not installed: lib/notes.txt"},
        {"kept manifest altered", "offline: true\n",
         [&] {
             std::string document = test::readFile(kept);
             document.replace(document.find("echo"), 4, "echo altered");
             test::writeFile(kept, document);
         },
         "openpgp: invalid signature: hash tag doesn't match"},
        {"kept signature missing", "offline: true\n", [&] { fs::remove(kept + ".gpg"); },
         "open " + kept + ".gpg: no such file or directory"},
        // What the kept manifest is once its expiry has passed: the same release, signed with an
        // expiry that lies behind.
        {"expired since it was kept", "offline: true\n",
         [&] {
             server.publish(keptRelease(server, "offline: true\nexpires: 2020-01-31T00:00:00Z\n", noteRun), files, key);
             for (const std::string name : {"", ".gpg"})
                 fs::copy_file(server.tree() + "/bootstrap/manifest.yml" + name, kept + name,
                               fs::copy_options::overwrite_existing);
         },
         "manifest expired: 2020-01-31T00:00:00Z"},
        // A later run that installs, then fails, leaves a mix the kept manifest does not describe.
        {"an install since", "offline: true\n",
         [&] {
             server.publish(keptRelease(server, "offline: true\n", "exit 3"), {{"notes.txt", "notes v2\n"}}, key);
             ASSERT_EQ(run().error().text, "exit status 3");
             EXPECT_EQ(test::readFile(installDir + "/lib/notes.txt"), "notes v2\n");
         },
         "open " + kept + ".gpg: no such file or directory"},
        {"its serial the one accepted", "serial: 10\noffline: true\n", [] {}, ""},
        // A newer release was accepted, and its command failed, though it installed nothing new:
        // the older one went before the newer one's first command.
        {"a newer release's command run since", "serial: 10\noffline: true\n",
         [&] {
             server.publish(keptRelease(server, "serial: 11\noffline: true\n", "exit 3"), files, key);
             ASSERT_EQ(run().error().text, "exit status 3");
         },
         "open " + kept + ".gpg: no such file or directory"},
        // An origin down behind a CDN: an error page for the manifest's signature.
        {"the manifest's signature answered 503", "offline: true\n", [] {}, "", "/status/503"},
        {"the manifest's signature answered 429, not allowed", "", [] {}, "kept manifest does not allow offline starts",
         "/status/429"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(installDir)) fs::remove_all(entry.path());
        const std::string unreachable = c.served ? faultHost + c.served : noServer;
        const Result<> bare = runAgainst(unreachable);
        ASSERT_FALSE(bare.has_value());
        ASSERT_TRUE(bare.error().isUnreachable());
        server.publish(keptRelease(server, c.top, noteRun), files, key);
        ASSERT_TRUE(run().has_value());
        EXPECT_EQ(test::readFile(kept), test::readFile(server.tree() + "/bootstrap/manifest.yml"));
        EXPECT_EQ(test::readFile(kept + ".gpg"), test::readFile(server.tree() + "/bootstrap/manifest.yml.gpg"));
        c.stage();
        newRequests();
        fs::remove(logFile);

        const Result<> offline = runAgainst(unreachable);
        const std::string log = timeless(test::readFile(logFile));
        const std::string online = bootstrapFile + " " + installDir + "\n";
        if (c.refused.empty()) {
            ASSERT_TRUE(offline.has_value()) << offline.error().text;
            EXPECT_NE(log.find(" offline start: " + timeless(bare.error().text) + "\n"), std::string::npos) << log;
            EXPECT_EQ(test::readFile(installDir + "/ran"), online + online);
            EXPECT_EQ(test::readFile(installDir + "/lib/notes.txt"), "notes\n");
        } else {
            EXPECT_NE(log.find(" offline start refused: " + c.refused + "\n"), std::string::npos) << log;
            ASSERT_FALSE(offline.has_value());
            EXPECT_EQ(offline.error().kind, bare.error().kind);
            EXPECT_EQ(timeless(offline.error().text), timeless(bare.error().text));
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
         "offline: true\nv1:\n  - {src: https://" + noServer +
             "/notes.txt, dst: lib/notes.txt}\n  - command: [/bin/false]\n",
         [] {}, nullptr},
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

// A start that verified a manifest but cannot fetch a payload's signature (no server, or one
// that says it cannot serve now) runs the kept manifest only when that manifest allows it: it
// may withdraw the kept one's permission, and give it to a kept one that lacks it or is older.
TEST_F(Update, TheManifestThisStartVerifiedDecidesWhetherTheKeptOneRuns) {
    const test::FaultServer faults;
    const std::string down = "https://" + noServer + "/notes.txt";
    struct Case {
        const char* name;
        std::string kept;   // what the kept release has above v1
        std::string fresh;  // what the release served now has above v1
        std::string src;    // its payload, whose signature cannot be had
        const char* refused;
    };
    const Case cases[] = {
        {"allowed by both", "offline: true\n", "offline: true\n", down, nullptr},
        // A release withdrawn while an attacker resets the signature requests.
        {"withdrawn", "offline: true\n", "", down, "manifest does not allow offline starts"},
        {"withdrawn as false", "offline: true\n", "offline: false\n", down, "manifest does not allow offline starts"},
        {"allowed now only", "", "offline: true\n", down, nullptr},
        {"allowed over an older release", "serial: 10\noffline: true\n", "serial: 11\noffline: true\n", down, nullptr},
        {"answered 503", "offline: true\n", "offline: true\n", faults.url("/status/503/notes.txt"), nullptr},
        {"answered 429", "offline: true\n", "offline: true\n", faults.url("/status/429/notes.txt"), nullptr},
        {"answered 500, withdrawn", "offline: true\n", "", faults.url("/status/500/notes.txt"),
         "manifest does not allow offline starts"},
    };
    const std::string once = bootstrapFile + " " + installDir + "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(installDir)) fs::remove_all(entry.path());
        server.publish(keptRelease(server, c.kept, noteRun), {{"notes.txt", "notes\n"}}, key);
        ASSERT_TRUE(run().has_value());
        server.publish(c.fresh + "v1:\n  - {src: " + c.src + ", dst: lib/notes.txt}\n  - command: [/bin/false]\n",
                       {{"notes.txt", "notes v2\n"}}, key);
        fs::remove(logFile);

        const Result<> updated = run();
        const std::string log = timeless(test::readFile(logFile));
        if (c.refused == nullptr) {
            ASSERT_TRUE(updated.has_value()) << updated.error().text;
            EXPECT_NE(log.find(" offline start: GET " + c.src + ".gpg?TIME: "), std::string::npos) << log;
            EXPECT_EQ(test::readFile(installDir + "/ran"), once + once);
        } else {
            ASSERT_FALSE(updated.has_value());
            EXPECT_TRUE(updated.error().isUnreachable());
            EXPECT_TRUE(updated.error().text.starts_with("GET " + c.src + ".gpg?")) << updated.error().text;
            EXPECT_NE(log.find(std::string(" offline start refused: ") + c.refused), std::string::npos) << log;
            EXPECT_EQ(test::readFile(installDir + "/ran"), once);
        }
        EXPECT_EQ(test::readFile(installDir + "/lib/notes.txt"), "notes\n");
    }
}

// A download cut before anything installed changed leaves the release whole, and its kept
// manifest with it, also when the cut release is a newer one: unless that release withdrew
// offline starts, which it does for good.
TEST_F(Update, ACutDownloadKeepsTheOfflineStart) {
    const test::FaultServer faults(test::FaultServer::Transport::Plain, std::chrono::milliseconds{0}, server.tree());
    struct Case {
        const char* name;
        const char* keptTop;  // above v1 in the release installed and kept
        const char* cutTop;   // above v1 in the release whose download is cut
        bool runs;            // the start without the server runs the kept release
    };
    const Case cases[] = {
        {"without serials", "offline: true\n", "offline: true\n", true},
        {"a newer serial accepted", "serial: 10\noffline: true\n", "serial: 11\noffline: true\n", true},
        {"a newer serial that withdraws offline starts", "serial: 10\noffline: true\n", "serial: 11\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(installDir)) fs::remove_all(entry.path());
        server.publish(keptRelease(server, c.keptTop, noteRun), {{"notes.txt", "notes\n"}}, key);
        ASSERT_TRUE(run().has_value());
        std::string cut = keptRelease(server, c.cutTop, noteRun);
        cut.replace(cut.find(server.url("notes.txt")), server.url("notes.txt").size(),
                    faults.url("/ranges/10000/notes.txt"));
        server.publish(cut, {{"notes.txt", std::string(100'000, 'n')}}, key);
        const Result<> updated = run();
        ASSERT_FALSE(updated.has_value());
        EXPECT_EQ(updated.error().text, "unexpected EOF");

        const std::string once = bootstrapFile + " " + installDir + "\n";
        EXPECT_EQ(runWithoutServer().has_value(), c.runs);
        EXPECT_EQ(test::readFile(installDir + "/ran"), c.runs ? once + once : once);
        EXPECT_EQ(test::readFile(installDir + "/lib/notes.txt"), "notes\n");
    }
}

// A run keeps its manifest unless the kept one may be a later start's: one of a higher serial
// kept meanwhile, or, once the run has released its lock for a launch, any change to what it
// found or left; nor once another start has accepted a higher serial. "other" is a manifest
// another start kept, put in place by a step of the run, as is a serial another start accepted.
TEST_F(Update, ARunKeepsItsManifestOnlyOverWhatItFoundOrAnOlderOne) {
    const std::string other = work / "other";
    struct Case {
        const char* name;
        const char* otherTop;  // what the other manifest has above v1; nullptr: none put in place
        bool launches;         // the run releases its lock for a launch before the other comes
        bool keepsOwn;
        const char* serialMeanwhile = nullptr;  // recorded by another start while the run goes on
    };
    const Case cases[] = {
        {"holding the lock", nullptr, false, true},
        {"after a launch", nullptr, true, true},
        {"a higher serial kept meanwhile", "serial: 11\n", false, false},
        {"a lower serial kept meanwhile", "serial: 9\n", false, true},
        {"a change after a launch", "", true, false},
        {"a higher serial accepted meanwhile", nullptr, true, false, "11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string otherManifest;
        if (c.otherTop != nullptr) {
            for (const auto& entry : fs::directory_iterator(installDir)) fs::remove_all(entry.path());
            server.publish(std::string(c.otherTop) + "v1: [{command: [/bin/true]}]\n", {}, key);
            ASSERT_TRUE(run().has_value());
            fs::create_directories(other);
            for (const char* name : {"/bootstrap.manifest.yml", "/bootstrap.manifest.yml.gpg"})
                fs::copy_file(installDir + name, other + name, fs::copy_options::overwrite_existing);
            otherManifest = test::readFile(other + "/bootstrap.manifest.yml");
        }
        for (const auto& entry : fs::directory_iterator(installDir)) fs::remove_all(entry.path());
        const std::string putOther =
            "  - command: [/bin/sh, -c, 'cp \"$0\"/bootstrap.manifest.yml* .', '" + other + "']\n";
        server.publish("serial: 10\nv1:\n  - {src: " + server.url("notes.txt") + ", dst: lib/notes.txt}\n" +
                           (c.launches ? "  - {command: [/bin/true], fork: true}\n" : "") +
                           (c.otherTop != nullptr ? putOther : "") +
                           (c.serialMeanwhile ? "  - command: [/bin/sh, -c, 'echo " + std::string(c.serialMeanwhile) +
                                                    " > bootstrap.serial']\n"
                                              : ""),
                       {{"notes.txt", "notes\n"}}, key);
        SingleInstanceLock runLock;
        ASSERT_EQ(runLock.TryLock(installDir + "/bootstrap.lock"), SingleInstanceLock::State::Held);
        UpdateSource locked = source();
        locked.lock = &runLock;
        ASSERT_TRUE(zorvik::Update(ui, installDir, locked).has_value());
        EXPECT_EQ(test::fileContent(installDir + "/bootstrap.manifest.yml").value_or(""),
                  c.keepsOwn ? test::readFile(server.tree() + "/bootstrap/manifest.yml") : otherManifest);
    }
}

// A mirror serving a copy of the content server's tree, as the maker publishes one.
class UpdateFromMirrors : public Update {
protected:
    // Publishes the release, mirrors listed first, pinned, then copies the tree to the mirror.
    void publish(const std::string& steps, const std::map<std::string, std::string>& files) {
        server.publish("mirrors: [" + downMirror + ", " + mirrorBase + "]\nv1:\n" + steps, files, key, test::pinned);
        fs::remove_all(mirrorRoot / "copy");
        fs::copy(server.tree(), mirrorRoot / "copy", fs::copy_options::recursive);
    }
    // What the run wrote to its log.
    std::string runLog() const { return test::readFile(logFile); }

    test::TempDir mirrorRoot;
    std::optional<test::Nginx> mirror{std::in_place, mirrorRoot.path()};
    const std::string mirrorBase = mirror->httpsUrl("/copy");
    const std::string downMirror = "https://127.0.0.1:" + std::to_string(test::freeLoopbackPort()) + "/tree";
};

// A step on a content server falls over to the mirrors, the one down first, when the server
// cannot be had or serves what fails its pins; the mirror's copy is checked as the server's.
TEST_F(UpdateFromMirrors, AStepTheServerFailsComesFromAMirror) {
    const test::FaultServer faults(test::FaultServer::Transport::Tls);
    const std::string faultHost = "127.0.0.1:" + std::to_string(faults.port());
    struct Case {
        const char* name;
        std::string src;
        std::string file;              // its path in the tree
        std::function<void()> damage;  // what the server serves that the mirror does not
        std::vector<std::string> fromMirror;
    };
    const std::string other = "other payload\n";
    const Case cases[] = {
        {"the server refuses the connection",
         "https://" + noServer + "/notes.txt",
         "notes.txt",
         [] {},
         {"signature", "payload"}},
        {"the server answers 503",
         faults.url("/status/503/notes.txt"),
         "status/503/notes.txt",
         [] {},
         {"signature", "payload"}},
        {"the server serves a payload other than the pinned one",
         server.url("notes.txt"),
         "notes.txt",
         [&] { test::writeFile(server.tree() + "/notes.txt", "plain pay1oad\n"); },
         {"payload"}},
        {"the server serves a signature other than the pinned one",
         server.url("notes.txt"),
         "notes.txt",
         [&] {
             fs::copy_file(server.tree() + "/other.txt.gpg", server.tree() + "/notes.txt.gpg",
                           fs::copy_options::overwrite_existing);
         },
         {"signature"}},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dst = "notes" + std::to_string(++row) + ".txt";
        publish("  - {src: '" + c.src + "', dst: " + dst + "}\n", {{c.file, "plain payload\n"}, {"other.txt", other}});
        c.damage();
        fs::remove(logFile);
        UpdateSource viaMirrors = source();
        viaMirrors.servers = {server.host(), noServer, faultHost};
        const Result<> ran = zorvik::Update(ui, installDir, viaMirrors);
        ASSERT_TRUE(ran.has_value()) << ran.error().text;
        EXPECT_EQ(test::readFile(installDir + "/" + dst), "plain payload\n");
        const std::string log = runLog();
        for (const char* what : {"signature", "payload"}) {
            const std::string line = "install " + dst + ": " + what + " from " + mirrorBase + "\n";
            EXPECT_EQ(log.find(line) != std::string::npos, std::ranges::count(c.fromMirror, what) == 1) << what << log;
        }
    }
}

// A start that cannot have the step from its server or any mirror fails as it would without
// mirrors: with the server's network failure, and the network message.
TEST_F(UpdateFromMirrors, EveryMirrorDownGivesTheServersNetworkFailure) {
    publish("  - {src: 'https://" + noServer + "/notes.txt', dst: notes.txt}\n", {{"notes.txt", "plain payload\n"}});
    mirror.reset();
    UpdateSource withoutMirror = source();
    withoutMirror.servers = {server.host(), noServer};
    const Result<> ran = zorvik::Update(ui, installDir, withoutMirror);
    ASSERT_FALSE(ran.has_value());
    EXPECT_TRUE(ran.error().isNetwork()) << ran.error().text;
    EXPECT_TRUE(ran.error().text.starts_with("GET https://" + noServer + "/notes.txt.gpg?")) << ran.error().text;
    EXPECT_EQ(runLog().find(" from "), std::string::npos);
}

// The kept manifest names where else the manifest is served: a start that reaches no built-in
// server gets the new release from its mirrors.
TEST_F(UpdateFromMirrors, TheKeptManifestsMirrorsServeTheManifestWithoutTheServer) {
    publish("  - {src: " + server.url("notes.txt") + ", dst: notes.txt}\n", {{"notes.txt", "release 1\n"}});
    ASSERT_TRUE(run().has_value());
    publish("  - {src: " + server.url("notes.txt") + ", dst: notes.txt}\n", {{"notes.txt", "release 2\n"}});
    fs::remove(logFile);
    const Result<> ran = runWithoutServer();
    ASSERT_TRUE(ran.has_value()) << ran.error().text;
    EXPECT_EQ(test::readFile(installDir + "/notes.txt"), "release 2\n");
    EXPECT_NE(runLog().find("manifest from " + mirrorBase + "\n"), std::string::npos) << runLog();

    // Without the mirrors either, the server's failure stands as it would without them.
    mirror.reset();
    const Result<> without = runWithoutServer();
    ASSERT_FALSE(without.has_value());
    EXPECT_TRUE(without.error().isNetwork());
    EXPECT_TRUE(without.error().text.starts_with("GET https://" + noServer + "/bootstrap/manifest.yml.gpg?"))
        << without.error().text;
}

// A manifest that says http2: true has the requests after it made over HTTP/2 where the server
// takes it; the manifest's own two, and every request under a manifest without the key, go over
// HTTP/1.1.
TEST_F(Update, OnlyAManifestThatAllowsItHasItsStepsFetchedOverHttp2) {
    test::ContentServer multiplexing(test::Nginx::Http2::On);
    struct Case {
        const char* name;
        std::string top;
        std::string stepProtocol;
    };
    const Case cases[] = {{"http2: true", "http2: true\n", "HTTP/2.0"}, {"without the key", "", "HTTP/1.1"}};
    std::size_t seen = 0;
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dst = "row" + std::to_string(++row);
        multiplexing.publish(c.top + "v1:\n  - {src: " + multiplexing.url("a.txt") + ", dst: " + dst +
                                 "/a.txt}\n  - {src: " + multiplexing.url("b.txt") + ", dst: " + dst + "/b.txt}\n",
                             {{"a.txt", "a\n"}, {"b.txt", "b\n"}}, key);
        UpdateSource source = this->source();
        source.servers = {multiplexing.host()};
        const Result<> ran = zorvik::Update(ui, installDir, source);
        ASSERT_TRUE(ran.has_value()) << ran.error().text;
        const std::vector<std::string> log = multiplexing.nginx().accessLog(seen + 6);
        ASSERT_EQ(log.size(), seen + 6);
        for (std::size_t i = seen; i < log.size(); ++i) {
            const bool manifest = log[i].find(" /bootstrap/manifest.yml") != std::string::npos;
            EXPECT_NE(log[i].find(manifest ? " HTTP/1.1 " : " " + c.stepProtocol + " "), std::string::npos) << log[i];
        }
        seen = log.size();
    }
}

// A mirror still serving an older release than the one this install accepted stands in for
// nothing: the start without the server runs the kept manifest, as without mirrors.
TEST_F(UpdateFromMirrors, AMirrorBehindTheAcceptedReleaseLeavesTheOfflineStart) {
    const auto release = [&](const std::string& serial, const std::string& notes) {
        server.publish("serial: " + serial + "\noffline: true\nmirrors: [" + mirrorBase +
                           "]\nv1:\n  - {src: " + server.url("notes.txt") + ", dst: notes.txt}\n",
                       {{"notes.txt", notes}}, key, test::pinned);
        fs::remove_all(mirrorRoot / "copy");
        fs::copy(server.tree(), mirrorRoot / "copy", fs::copy_options::recursive);
    };
    release("10", "release 10\n");
    const fs::path older = mirrorRoot / "older";
    fs::copy(mirrorRoot / "copy", older, fs::copy_options::recursive);
    release("11", "release 11\n");
    ASSERT_TRUE(run().has_value());
    fs::remove_all(mirrorRoot / "copy");
    fs::rename(older, mirrorRoot / "copy");
    fs::remove(logFile);

    const Result<> ran = runWithoutServer();
    ASSERT_TRUE(ran.has_value()) << ran.error().text;
    EXPECT_EQ(test::readFile(installDir + "/notes.txt"), "release 11\n");
    EXPECT_NE(runLog().find("manifest from mirrors refused: "), std::string::npos) << runLog();
    EXPECT_NE(runLog().find("offline start: "), std::string::npos) << runLog();
}

// A program whose built-in ring and threshold are set 0 of a chain of key sets that the maker
// publishes on the content server; each release's one payload says whose it is.
class Rotation : public Update {
protected:
    Result<> runTrusting(const std::vector<test::OpenPgpKey>& keys, int threshold) {
        UpdateSource trusting = source();
        trusting.trusted = {test::joinedPublicRing(keys), test::productUserId, threshold};
        return zorvik::Update(ui, installDir, trusting);
    }
    // A release as written (top-level keys before the steps) installing notes.txt, signed by each signer.
    void release(const std::string& top, const std::string& notes, const std::vector<test::OpenPgpKey>& signers) {
        server.publish(top + "v1:\n  - {src: " + server.url("notes.txt") + ", dst: notes.txt}\n",
                       {{"notes.txt", notes}}, signers);
    }
    std::string installed() const { return fileOr(installDir + "/notes.txt"); }
    std::string acceptedSerial() const { return fileOr(installDir + "/bootstrap.serial"); }
    // The number of the kept key set; empty when none is kept.
    std::string keptSet() const {
        const std::string kept = fileOr(installDir + "/bootstrap.keys");
        const std::size_t at = kept.find("\nnumber: ");
        return at == std::string::npos ? "" : kept.substr(at + 9, kept.find('\n', at + 1) - at - 9);
    }
    // Requests for key sets since the last call to newRequests.
    std::size_t keySetRequests() {
        return std::ranges::count_if(newRequests(), [](const std::string& line) {
            return line.find("GET /bootstrap/keys/") != std::string::npos;
        });
    }
    static std::string fileOr(const std::string& path) { return fs::exists(path) ? test::readFile(path) : ""; }

    test::OpenPgpKey product = key;
    test::OpenPgpKey second = test::testKey("second");
    test::OpenPgpKey third = test::testKey("third");
};

// The one built-in key is stolen and its thief pushed the serial to the top; the maker rotates
// it out with a serial floor. Releases signed by the new keys install, the stolen key's are
// refused, also beside one new key.
TEST_F(Rotation, ARotationReplacesAStolenKeyAndUndoesItsSerial) {
    release("serial: 9007199254740992\n", "thief's\n", {product});
    ASSERT_TRUE(runTrusting({product}, 1).has_value());
    EXPECT_EQ(acceptedSerial(), "9007199254740992");

    server.rotate({second, third}, 2, {product, second, third}, 100);
    // Signed by the new keys only: the built-in set refuses it, so the next set is asked for.
    release("keys: 1\nserial: 101\n", "maker's\n", {second, third});
    newRequests();
    const Result<> rotated = runTrusting({product}, 1);
    ASSERT_TRUE(rotated.has_value()) << rotated.error().text;
    EXPECT_EQ(installed(), "maker's\n");
    EXPECT_EQ(keptSet(), "1");
    EXPECT_EQ(acceptedSerial(), "101");
    EXPECT_EQ(keySetRequests(), 4u);  // set 1's signature and file, then set 2's, which is none

    struct Case {
        const char* name;
        std::vector<test::OpenPgpKey> signers;
        std::string want;
    };
    for (const Case& c : std::vector<Case>{
             {"the stolen key alone", {product}, "openpgp: too few valid signatures: 0 (2)"},
             {"the stolen key beside one new key", {product, second}, "openpgp: too few valid signatures: 1 (2)"},
         }) {
        SCOPED_TRACE(c.name);
        release("keys: 1\nserial: 102\n", "thief's again\n", c.signers);
        const Result<> refused = runTrusting({product}, 1);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().text, c.want);
        EXPECT_FALSE(refused.error().isNetwork());
        EXPECT_EQ(installed(), "maker's\n");
    }
    // The kept set is trusted from then on, and no key set is fetched for a manifest naming it.
    release("keys: 1\nserial: 103\n", "maker's next\n", {second, third});
    newRequests();
    ASSERT_TRUE(runTrusting({product}, 1).has_value());
    EXPECT_EQ(installed(), "maker's next\n");
    EXPECT_EQ(keySetRequests(), 0u);
}

// A manifest that the trusted set verifies names the newest set; the sets are fetched and
// checked in order, each against the one before, in one start, and the manifest is verified
// again against the last.
TEST_F(Rotation, AChainOfThreeRotationsInOneStart) {
    server.rotate({second}, 1, {product, second});
    server.rotate({third}, 1, {second, third});
    server.rotate({product, second, third}, 2, {third, product, second});
    // The built-in set verifies a manifest signed by one key, the newest does not: two of three
    // from then on, though its payload has two signatures.
    release("keys: 3\n", "one key\n", {product, second});
    const std::string manifest = server.tree() + "/bootstrap/manifest.yml";
    test::writeFile(manifest + ".gpg", test::signFile(product, manifest));
    newRequests();
    const Result<> one = runTrusting({product}, 1);
    ASSERT_FALSE(one.has_value());
    EXPECT_EQ(one.error().text, "openpgp: too few valid signatures: 1 (2)");
    EXPECT_EQ(installed(), "");
    EXPECT_EQ(keptSet(), "3");
    EXPECT_EQ(keySetRequests(), 6u);
    EXPECT_NE(test::readFile(logFile).find("key set 3 trusted"), std::string::npos);

    release("keys: 3\n", "release\n", {product, second});
    const Result<> two = runTrusting({product}, 1);
    ASSERT_TRUE(two.has_value()) << two.error().text;
    EXPECT_EQ(installed(), "release\n");
    EXPECT_EQ(keySetRequests(), 0u);
}

// A rotation that its signatures do not carry is refused, with the set named, before anything of
// the release is installed, and nothing of it is kept.
TEST_F(Rotation, ARotationSignedByTooFewKeysIsRefused) {
    struct Case {
        const char* name;
        std::function<void()> rotate;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"too few of the trusted keys", [&] { server.rotate({third}, 1, {third}); },
         "key set 1: openpgp: too few valid signatures: 1 (2)"},
        {"too few of its own keys",
         [&] {
             server.rotate({product, second, third}, 3, {product, second});
         },
         "key set 1: openpgp: too few valid signatures: 2 (3)"},
        {"a set at another's place",
         [&] {
             server.rotate({second, third}, 2, {product, second, third});
             server.rotate({second, third}, 2, {second, third});
             const std::string keys = server.tree() + "/bootstrap/keys/";
             fs::rename(keys + "2.asc", keys + "1.asc");
             fs::rename(keys + "2.asc.gpg", keys + "1.asc.gpg");
         },
         "key set 1: numbered 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(server.tree() + "/bootstrap/keys");
        c.rotate();
        release("keys: 1\n", "release\n", {product, second, third});
        const Result<> refused = runTrusting({product, second, third}, 2);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().text, c.want);
        EXPECT_FALSE(refused.error().isUnreachable());
        EXPECT_EQ(installed(), "");
        EXPECT_EQ(keptSet(), "");
    }
}

// A 2-of-3 program installs a release signed by two or three of its keys and nothing else; a
// 1-of-1 program of today installs the same multi-signed tree as before.
TEST_F(Rotation, AThresholdOfTheBuiltInKeysDecidesWhatInstalls) {
    const test::OpenPgpKey other = test::testKey("other");
    struct Case {
        const char* name;
        std::vector<test::OpenPgpKey> signers;
        std::vector<test::OpenPgpKey> trusted;
        int threshold;
        std::string want;  // empty: installed
    };
    const std::vector<Case> cases = {
        {"all three", {product, second, third}, {product, second, third}, 2, ""},
        {"two", {third, second}, {product, second, third}, 2, ""},
        {"one", {second}, {product, second, third}, 2, "openpgp: too few valid signatures: 1 (2)"},
        {"one key three times",
         {second, second, second},
         {product, second, third},
         2,
         "openpgp: too few valid signatures: 1 (2)"},
        {"unknown and known",
         {other, product},
         {product, second, third},
         2,
         "openpgp: too few valid signatures: 1 (2)"},
        {"one of one of today on the multi-signed tree", {product, second, third}, {product}, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(installDir + "/notes.txt");
        fs::remove(installDir + "/notes.txt.gpg");
        release("", c.name, c.signers);
        const Result<> ran = runTrusting(c.trusted, c.threshold);
        EXPECT_EQ(ran ? "" : ran.error().text, c.want);
        EXPECT_EQ(installed(), c.want.empty() ? c.name : "");
    }
}

}  // namespace
}  // namespace zorvik
