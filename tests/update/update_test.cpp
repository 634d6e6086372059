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
#include "support/fault_server.hpp"
#include "support/process.hpp"
#include "support/recording_ui.hpp"
#include "support/scoped_env.hpp"
#include "update/update_step.hpp"
#include "update/utc_time.hpp"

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
        {"a lower serial", "serial: 4\nv1:\n  - command: [/bin/true]\n", "manifest serial 4 is older than 5", "5"},
        {"no serial after one", "v1:\n  - command: [/bin/true]\n", "manifest without serial after serial 5", "5"},
        {"the same serial again", "serial: 5\nv1:\n  - command: [/bin/true]\n", "", "5"},
        {"a higher serial", "serial: 6\nv1:\n  - command: [/bin/true]\n", "", "6"},
        {"an expired manifest, higher still",
         "serial: 7\nexpires: 2020-01-31T00:00:00Z\nv1:\n  - command: [/bin/true]\n",
         "manifest expired at 2020-01-31T00:00:00Z", "6"},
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
            // From 0 as the download begins, the bar goes straight to the fraction kept.
            const auto begun = std::ranges::find(ui.fractions, 0.0);
            const std::vector<double> download(std::find(begun + 1, ui.fractions.end(), 0.0), ui.fractions.end());
            ASSERT_GE(download.size(), 3u);
            EXPECT_EQ(download[1], 0.5);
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
    const auto soon =
        std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now()) + std::chrono::seconds(2);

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
        {"expired since it was kept", "offline: true\nexpires: " + utcTimeText(soon) + "\n",
         [&] { std::this_thread::sleep_until(soon + std::chrono::milliseconds(100)); }, false},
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
        fs::remove(logFile);

        const Result<> offline = runWithoutServer();
        const std::string online = bootstrapFile + " " + installDir + "\n";
        EXPECT_NE(test::readFile(logFile).find(c.runs ? " offline start: " : " offline start refused: "),
                  std::string::npos);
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
