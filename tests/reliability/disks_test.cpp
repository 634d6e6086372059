// The update run on disks that say no: full, read-only, a file where a folder belongs, a
// signature file that cannot be read. Each gives a clear failure and keeps what was installed
// (beyond the emptied destination of an archive), and a start with room installs. The disks
// are mounts in a private mount namespace of a child process, so the test needs root.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>

#include "base/run_log.hpp"
#include "http/update_client.hpp"
#include "platform/env.hpp"
#include "support/child_process.hpp"
#include "support/content_server.hpp"
#include "support/process.hpp"
#include "support/recording_ui.hpp"
#include "update/update_source.hpp"
#include "update/updater.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// Runs the job in a child process with a mount namespace of its own; its lines of findings,
// with the times in temporary download names as "TIME".
std::string inOwnMountNamespace(const std::function<std::string()>& job) {
    // The findings travel back as text, so the job collects lines instead of using assertions, and
    // the parent compares them in one go.
    const std::string findings =
        test::runInChild([&] {
            // The new namespace starts as a copy whose mounts may still be shared with the old
            // one. Making the whole tree private keeps the job's mounts from spreading back to the
            // host.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return std::string("(no namespace)");
            return job();
        }).text;
    // Matches a dot and ten or more digits up to a word boundary: "game.bin.1700000000123" becomes
    // "game.bin.TIME", so the expected text can be fixed.
    static const std::regex time(R"(\.[0-9]{10,}\b)");
    return std::regex_replace(findings, time, ".TIME");
}

class Disks : public testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also skips the test body, which would otherwise run without its
        // folders.
        if (::geteuid() != 0) GTEST_SKIP() << "mounts need root";
        fs::create_directories(home / "Documents");
        ::setenv("HOME", home.path().c_str(), 1);
        // Asked after HOME has been pointed at the temporary home, an order that has to stay.
        installDir = InstallDir().value();
        fs::create_directories(installDir);
    }

    // "ok", or the run's failure.
    std::string run() {
        test::RecordingUI ui;
        const Result<> ran = Update(ui, installDir, source());
        return ran ? "ok" : ran.error().text;
    }
    UpdateSource source() {
        return {.servers = {server.host()},
                .client = &client,
                .trusted = {key.publicRing, test::productUserId},
                .log = RunLog(logFile)};
    }
    void publish(const std::string& dst, const std::string& name, const std::string& content,
                 const std::string& top = "") {
        server.publish(top + "v1:\n  - {src: " + server.url(name) + ", dst: " + dst + "}\n", {{name, content}}, key);
    }
    // The log's lines that mention the serial, without their time stamps.
    std::string serialLines() const {
        std::string lines;
        std::istringstream log(test::fileContent(logFile).value_or(""));
        for (std::string line; std::getline(log, line);)
            if (line.find("serial") != std::string::npos) lines += line.substr(line.find(' ', 11) + 1) + "\n";
        return lines;
    }
    std::string read(const std::string& name) const {
        return test::fileContent(installDir + "/" + name).value_or("(missing)");
    }
    std::string zerosArchive(int megabytes) {
        const std::string script = "mkdir -p z && head -c " + std::to_string(megabytes) +
                                   "M /dev/zero > z/zeros && tar -C z -cf - zeros | zstd -q -o zeros.tar.zst";
        test::runOrThrow({"sh", "-c", script}, {.cwd = work.path()});
        return test::readFile(work / "zeros.tar.zst");
    }

    test::TempDir home;
    test::TempDir work;
    test::ContentServer server;
    test::OpenPgpKey key = test::testKey("product");
    UpdateClient client{UpdateClientOptions{.extraCaFile = test::Nginx::caFile()}};
    std::string installDir;
    const std::string logFile = work / "run.log";
};

// Returns a line for the findings, empty on success, because it runs in the child; a failed mount
// then shows up in the final comparison.
std::string mountTmpfs(const std::string& where, const std::string& size, unsigned long flags = 0) {
    return ::mount("tmpfs", where.c_str(), "tmpfs", flags, ("size=" + size).c_str()) == 0 ? "" : "(mount failed)\n";
}

TEST_F(Disks, AFullDiskFailsTheDownloadOrTheUnpackAndKeepsTheRecordedSignature) {
    // 16 MiB, twice the disk of 8 MiB, so the download itself runs out of room.
    const std::string bigPayload(16 << 20, 'x');
    // Packed before the small disk is mounted, in a folder of its own.
    const std::string zeros = zerosArchive(32);
    const std::string findings = inOwnMountNamespace([&] {
        std::string lines = mountTmpfs(installDir, "8m");
        publish("game.bin", "game.bin", "older game\n");
        lines += "older: " + run() + "\n";
        const std::string older = read("game.bin.gpg");
        publish("game.bin", "game.bin", bigPayload);
        lines += "download: " + run() + "\n";
        // to_string turns the truth value into "1" or "0". Both the signature and the payload have
        // to be the older ones.
        lines += "kept: " + std::to_string(read("game.bin.gpg") == older && read("game.bin") == "older game\n") + "\n";

        // The small archive downloads, and its 32 MiB of content then overflows the disk, which
        // moves the failure from the download to the unpack.
        publish("pack", "zeros.tar.zst", zeros);
        lines += "unpack: " + run() + "\n";
        // No signature may be recorded for an unpack that failed.
        lines += "kept: " + std::to_string(read("pack.gpg") == "(missing)") + "\n";

        ::mount(nullptr, installDir.c_str(), nullptr, MS_REMOUNT, "size=256m");
        // The remount enlarged the same disk and kept its files, so this run meets the leftovers
        // of the failed unpack and installs over them.
        lines += "with room: " + run() + "\n";
        lines += "installed: " + std::to_string(fs::file_size(installDir + "/pack/zeros") == 32u << 20) + "\n";
        // The manifest for "pack" had taken the place of this one, so the large payload is
        // published again.
        publish("game.bin", "game.bin", bigPayload);
        lines += "with room: " + run() + "\n";
        lines += "installed: " + std::to_string(read("game.bin") == bigPayload) + "\n";
        return lines;
    });
    const std::string noSpace = "no space left on device";
    EXPECT_EQ(findings,
              "older: ok\n"
              "download: write game.bin.TIME: " +
                  noSpace +
                  "\n"
                  "kept: 1\n"
                  "unpack: write " +
                  installDir + "/pack/zeros: " + noSpace +
                  "\n"
                  "kept: 1\n"
                  "with room: ok\ninstalled: 1\nwith room: ok\ninstalled: 1\n");
}

TEST_F(Disks, AReadOnlyFolderAFileInTheWayAndAnUnreadableSignatureFailClearly) {
    const std::string findings = inOwnMountNamespace([&] {
        std::string lines = mountTmpfs(installDir, "64m");
        publish("game.bin", "game.bin", "older game\n", "serial: 2\n");
        lines += "older: " + run() + "\n";
        const std::string older = read("game.bin.gpg");

        ::mount(installDir.c_str(), installDir.c_str(), nullptr, MS_BIND, nullptr);
        ::mount(nullptr, installDir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr);
        // The same release's manifest signed again with a higher serial (its payload and the
        // payload's signature left as they are): nothing to install, so the start goes on without
        // the record; a lower serial is still refused against the recorded one.
        server.publish("serial: 3\nv1:\n  - {src: " + server.url("game.bin") + ", dst: game.bin}\n", {}, key);
        lines += "up to date, serial raised: " + run() + "\n";
        lines += serialLines();
        publish("game.bin", "game.bin", "older game\n", "serial: 1\n");
        lines += "lower serial: " + run() + "\n";
        publish("game.bin", "game.bin", "newer game\n", "serial: 3\n");
        lines += "read-only: " + run() + "\n";
        lines += "kept: " + std::to_string(read("game.bin.gpg") == older && read("game.bin") == "older game\n") + "\n";
        ::umount2(installDir.c_str(), MNT_DETACH);  // the run left its working directory in it

        test::writeFile(installDir + "/blocker", "a file");
        publish("blocker/game.bin", "game.bin", "newer game\n", "serial: 3\n");
        lines += "file in the way: " + run() + "\n";

        fs::remove(installDir + "/game.bin.gpg");
        fs::create_directory(installDir + "/game.bin.gpg");
        publish("game.bin", "game.bin", "newer game\n", "serial: 3\n");
        lines += "unreadable signature: " + run() + "\n";
        lines += "kept: " + std::to_string(read("game.bin") == "older game\n") + "\n";
        return lines;
    });
    EXPECT_EQ(findings,
              "older: ok\n"
              "up to date, serial raised: ok\n"
              "serial not recorded: open " +
                  installDir +
                  "/bootstrap.serial.TIME: read-only file system\n"
                  "lower serial: manifest serial older than the one accepted: 1 (2)\n"
                  // The download fails before anything installed, the kept manifest too, would change.
                  "read-only: open game.bin.TIME: read-only file system\n"
                  "kept: 1\n"
                  "file in the way: mkdir blocker: not a directory\n"
                  "unreadable signature: read game.bin.gpg: is a directory\n"
                  "kept: 1\n");
}

}  // namespace
}  // namespace zorvik
