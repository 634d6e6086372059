// Updates by frames and repairs over the real run: an indexed tar.zst payload (each member a
// Zstandard frame of its own, made by GNU tar and zstd) and its index, published by the maker's
// tool and served by nginx on loopback. nginx's access log witnesses what was fetched, and a
// clean unpack of each release is what the tree must equal.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>

#include "archive/file_index.hpp"
#include "archive/unpack.hpp"
#include "base/hex.hpp"
#include "base/run_log.hpp"
#include "http/update_client.hpp"
#include "platform/env.hpp"
#include "platform/single_instance_lock.hpp"
#include "support/content_server.hpp"
#include "support/process.hpp"
#include "support/recording_ui.hpp"
#include "support/scoped_env.hpp"
#include "update/install_record.hpp"
#include "update/update_source.hpp"
#include "update/updater.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// Bytes that do not compress, the same on every run.
std::string noise(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    return bytes;
}

std::string sha256Of(const std::string& bytes) {
    std::array<std::uint8_t, 32> digest{};
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, EVP_sha256(), nullptr);
    return hexOf(digest);
}

std::string zstd(const test::TempDir& work, const std::string& bytes) {
    test::writeFile(work / "frame", bytes);
    return test::runOrThrow({"zstd", "-q", "-c", work / "frame"});
}

struct IndexedPayload {
    std::string payload;
    FileIndex index;
};

// The folder's tree as an indexed payload: each entry, in the order of its sorted paths (a
// folder before what it holds), one tar member of its own in a frame of its own, the end of the
// archive last.
IndexedPayload indexedPayload(const std::string& folder, const test::TempDir& work) {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        paths.push_back(entry.path().lexically_relative(folder).string());
    std::ranges::sort(paths);
    IndexedPayload indexed;
    for (const std::string& path : paths) {
        // Blocks of 512 bytes: the archive ends in exactly two zero blocks, cut here.
        std::string member = test::runOrThrow({"tar", "-C", folder, "--format=ustar", "-b1", "--no-recursion",
                                               "--owner=0", "--group=0", "-cf", "-", path});
        member.resize(member.size() - 1024);
        const std::string frame = zstd(work, member);
        const fs::path at = folder + "/" + path;
        const fs::file_status status = fs::symlink_status(at);
        IndexEntry entry{.path = path,
                         .mode = static_cast<std::uint32_t>(status.permissions()) & 0777,
                         .frameOffset = std::ssize(indexed.payload),
                         .frameLength = std::ssize(frame)};
        if (fs::is_symlink(status)) {
            entry.type = IndexEntry::Type::Link;
            entry.target = fs::read_symlink(at).string();
        } else if (fs::is_directory(status)) {
            entry.type = IndexEntry::Type::Directory;
        } else {
            const std::string content = test::readFile(at);
            entry.size = std::ssize(content);
            entry.sha256 = sha256Of(content);
        }
        indexed.index.entries.push_back(entry);
        indexed.payload += frame;
    }
    indexed.payload += zstd(work, std::string(1024, '\0'));
    indexed.index.payloadSize = std::ssize(indexed.payload);
    return indexed;
}

// What a tree holds, below its marker folder and the paths left out: each entry's kind, mode and
// content or target.
std::map<std::string, std::string> listing(const std::string& folder, const std::vector<std::string>& without = {}) {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = it->path().lexically_relative(folder).string();
        if (path == markerName || std::ranges::find(without, path) != without.end()) {
            it.disable_recursion_pending();
            continue;
        }
        const fs::file_status status = fs::symlink_status(it->path());
        const auto mode = std::to_string(static_cast<int>(status.permissions()) & 0777);
        if (fs::is_symlink(status)) tree[path] = "link " + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(status)) tree[path] = "folder " + mode;
        else tree[path] = "file " + mode + " " + sha256Of(test::readFile(it->path()));
    }
    return tree;
}

class FrameUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home / "Documents");
        installDir = *InstallDir();
        const std::string r = release();
        fs::create_directories(r + "/bin");
        fs::create_directories(r + "/data");
        test::writeFile(r + "/bin/start", "#!/bin/sh\n");
        fs::permissions(r + "/bin/start", fs::perms(0755));
        for (std::uint32_t i = 0; i < 4; ++i)
            test::writeFile(r + "/data/" + std::string(1, static_cast<char>('a' + i)) + ".bin", noise(65536, i));
        fs::create_directory_symlink("data", r + "/lib");
        test::writeFile(r + "/x", "x\n");
    }

    std::string release() const { return work / "release"; }
    std::string destination() const { return installDir + "/game"; }

    // Publishes the release folder as it is; folder names where below the tree it is served.
    // The index published is the payload's own unless another is given, and the manifest pins
    // the digest of pinnedIndex when given.
    void publish(const std::string& folder = "", const std::function<void(FileIndex&)>& spoil = {},
                 const std::optional<std::string>& pinnedIndex = std::nullopt) {
        IndexedPayload indexed = indexedPayload(release(), work);
        test::writeFile(work / "payload.tar.zst", indexed.payload);
        if (spoil) spoil(indexed.index);
        const std::string index = formatFileIndex(indexed.index);
        const std::string src = (folder.empty() ? "" : folder + "/") + "pack.tar.zst";
        // The tool replaces the sig written, which the index needs beside it.
        server.publish("v1:\n  - {src: " + server.url(src) + ", dst: game, sig: " + std::string(64, '0') +
                           ", index: " + fileIndexDigest(pinnedIndex.value_or(index)) + "}\n",
                       {{src, indexed.payload}, {src + ".index", index}}, key, test::pinned);
        newRequests();
    }

    // The run's failure; empty when it succeeds.
    std::string run() {
        fs::remove(logFile);
        const Result<> ran = zorvik::Update(ui, installDir,
                                            {.servers = {server.host()},
                                             .client = &client,
                                             .trusted = {key.publicRing, test::productUserId},
                                             .bootstrapFile = &bootstrapFile,
                                             .lock = &lock,
                                             .log = RunLog(logFile)});
        return ran ? "" : ran.error().text;
    }
    std::string log() const { return test::fileContent(logFile).value_or(""); }

    std::vector<std::string> newRequests() {
        const auto lines = server.nginx().accessLog(seen_);
        std::vector<std::string> requests(lines.begin() + static_cast<long>(seen_), lines.end());
        seen_ = lines.size();
        return requests;
    }
    // The requests for the payload answered whole, and those answered with ranges of it.
    static std::pair<std::size_t, std::size_t> payloadAnswers(const std::vector<std::string>& requests) {
        static const std::regex whole(R"(GET /[^ ]*pack\.tar\.zst\?[0-9a-f]{64} HTTP/1\.1 200 )");
        static const std::regex ranges(R"(GET /[^ ]*pack\.tar\.zst\?[0-9a-f]{64} HTTP/1\.1 206 )");
        const auto count = [&](const std::regex& pattern) {
            return static_cast<std::size_t>(std::ranges::count_if(
                requests, [&](const std::string& line) { return std::regex_search(line, pattern); }));
        };
        return {count(whole), count(ranges)};
    }
    // The tree a clean install of the release last published gives.
    std::map<std::string, std::string> cleanInstall() {
        const std::string clean = work / "clean";
        fs::remove_all(clean);
        EXPECT_TRUE(UnpackFile(UnpackTarZst, work / "payload.tar.zst", clean).has_value());
        return listing(clean);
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
    SingleInstanceLock lock;

private:
    std::size_t seen_ = 0;
};

// Each release in turn over the one before: only the frames of what changed are fetched, and
// the tree is the release's as a clean install gives it.
TEST_F(FrameUpdate, EachReleaseFetchesOnlyTheFramesOfWhatChanged) {
    publish();
    ASSERT_EQ(run(), "") << log();
    EXPECT_EQ(payloadAnswers(newRequests()), (std::pair<std::size_t, std::size_t>(1, 0)));
    EXPECT_EQ(listing(destination()), cleanInstall());

    const std::string r = release();
    struct Case {
        const char* name;
        std::function<void()> change;
        std::size_t frames;  // fetched
    } const cases[] = {
        {"one file changed", [&] { test::writeFile(r + "/data/a.bin", noise(65536, 9)); }, 1},
        {"a file added", [&] { test::writeFile(r + "/data/e.txt", "new\n"); }, 1},
        {"a file removed", [&] { fs::remove(r + "/data/b.bin"); }, 0},
        {"its mode changed", [&] { fs::permissions(r + "/bin/start", fs::perms(0700)); }, 0},
        {"a link retargeted",
         [&] {
             fs::remove(r + "/lib");
             fs::create_directory_symlink("bin", r + "/lib");
         },
         0},
        {"a file that became a folder",
         [&] {
             fs::remove(r + "/x");
             fs::create_directory(r + "/x");
             test::writeFile(r + "/x/inner", "in\n");
         },
         1},
        {"and a file again",
         [&] {
             fs::remove_all(r + "/x");
             test::writeFile(r + "/x", "x again\n");
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        publish();
        ASSERT_EQ(run(), "") << log();
        EXPECT_NE(log().find(fmt::format("install game: {} frames, ", c.frames)), std::string::npos) << log();
        const auto [whole, ranged] = payloadAnswers(newRequests());
        EXPECT_EQ(whole, 0u);
        EXPECT_EQ(ranged, c.frames == 0 ? 0u : 1u);  // adjacent frames in one request
        EXPECT_EQ(listing(destination()), cleanInstall());
        EXPECT_TRUE(fs::exists(destination() + ".gpg"));
    }
}

// Whatever fails on the way by frames, the run installs the whole payload instead.
TEST_F(FrameUpdate, AnyFailureByFramesFallsBackToTheFullDownload) {
    struct Case {
        const char* name;
        std::string folder;
        std::function<void(FileIndex&)> spoil;
        bool pinOther;
        std::string want;       // in the logged failure
        std::size_t whole = 1;  // payload answers with the whole payload
    } const cases[] = {
        // The frames' request too has the whole payload for an answer, of which little is read.
        {"a server without ranges", "whole", {}, false, "answer is not the range asked", 2},
        {"a frame whose content is not the index's", "",
         [](FileIndex& index) {
             for (IndexEntry& entry : index.entries)
                 if (entry.path == "data/a.bin") entry.sha256 = std::string(64, '0');
         },
         false, "content differs from the file index: data/a.bin"},
        {"an index that does not match its pin", "", {}, true, "file index does not match the manifest: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::removeTree(destination());
        fs::remove(destination() + ".gpg");
        test::writeFile(release() + "/data/a.bin", noise(65536, 0));
        publish(c.folder);
        ASSERT_EQ(run(), "") << log();
        test::writeFile(release() + "/data/a.bin", noise(65536, 7));
        publish(c.folder, c.spoil, c.pinOther ? std::optional<std::string>("another index") : std::nullopt);
        ASSERT_EQ(run(), "") << log();
        EXPECT_NE(log().find("update by frames failed: "), std::string::npos) << log();
        EXPECT_NE(log().find(c.want), std::string::npos) << log();
        EXPECT_EQ(payloadAnswers(newRequests()).first, c.whole);
        EXPECT_EQ(listing(destination()), cleanInstall());
    }
}

// An up-to-date tree damaged between starts is put back from the frames of what was damaged,
// each damage alone; what the player put in the tree stays.
TEST_F(FrameUpdate, ADamagedTreeIsRepairedFromItsFramesAndThePlayersFilesStay) {
    publish();
    ASSERT_EQ(run(), "") << log();
    const std::string own = destination() + "/data/saves.txt";
    test::writeFile(own, "the player's\n");
    const std::string d = destination();
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::string repaired;  // empty: nothing
    } const cases[] = {
        {"a player's own file alone", [] {}, ""},
        {"a deleted file", [&] { fs::remove(d + "/data/c.bin"); }, "data/c.bin"},
        {"a truncated file", [&] { fs::resize_file(d + "/data/a.bin", 100); }, "data/a.bin"},
        {"an altered file",
         [&] {
             std::string content = test::readFile(d + "/data/b.bin");
             content[1000] = static_cast<char>(content[1000] ^ 1);
             test::writeFile(d + "/data/b.bin", content);
         },
         "data/b.bin"},
        {"a deleted link", [&] { fs::remove(d + "/lib"); }, "lib"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newRequests();
        c.damage();
        ASSERT_EQ(run(), "") << log();
        const std::size_t at = log().find("install game: repaired: ");
        if (c.repaired.empty()) {
            EXPECT_EQ(at, std::string::npos) << log();
        } else {
            EXPECT_NE(log().find("install game: repaired: " + c.repaired + " ("), std::string::npos) << log();
        }
        EXPECT_EQ(payloadAnswers(newRequests()).first, 0u);
        EXPECT_EQ(listing(d, {"data/saves.txt"}), cleanInstall());
        EXPECT_EQ(test::readFile(own), "the player's\n");
    }
}

}  // namespace
}  // namespace zorvik
