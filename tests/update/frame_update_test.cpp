// Updates by frames and repairs over the real run: a tree archived by GNU tar and zstd, published
// by the maker's tool in frames with its index, and served by nginx on loopback, with a mirror.
// nginx's access log witnesses what was fetched, and a clean unpack of each release is what the
// tree must equal.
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
#include "update/confined_tree.hpp"
#include "update/tree_changes.hpp"
#include "update/update_source.hpp"
#include "update/updater.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// Large enough that the tool puts each file of this size in a frame of its own.
constexpr std::size_t fileBytes = (1 << 20) + 1;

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
            test::writeFile(r + "/data/" + std::string(1, static_cast<char>('a' + i)) + ".bin", noise(fileBytes, i));
        fs::create_directory_symlink("data", r + "/lib");
        test::writeFile(r + "/x", "x\n");
    }

    std::string release() const { return work / "release"; }
    std::string destination() const { return installDir + "/game"; }

    // Publishes the release folder as it is, below the folder of the tree if one is given, and
    // copies the tree to the mirror.
    void publish(const std::string& folder = "") {
        src = (folder.empty() ? "" : folder + "/") + "pack.tar.zst";
        test::runOrThrow({"sh", "-c",
                          "tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner -C '" + release() +
                              "' -cf - . | zstd -q -c > '" + work / "pack.tar.zst'"});
        server.publish("mirrors: [" + mirrorBase + "]\nv1:\n  - {src: " + server.url(src) + ", dst: game}\n",
                       {{src, test::readFile(work / "pack.tar.zst")}}, key, test::pinned);
        fs::remove_all(mirrorRoot / "copy");
        fs::copy(server.tree(), mirrorRoot / "copy", fs::copy_options::recursive);
        newRequests();
    }
    std::string served() const { return server.tree() + "/" + src; }
    // Flips a byte in the middle of the entry's frame in the payload the server serves.
    void spoilFrameOf(const std::string& path) const {
        const FileIndex index = *parseFileIndex(test::readFile(served() + ".index"));
        const auto entry = std::ranges::find(index.entries, path, &IndexEntry::path);
        std::string payload = test::readFile(served());
        payload[entry->frameOffset + entry->frameLength / 2] ^= 1;
        test::writeFile(served(), payload);
    }
    std::string mirrored() const { return mirrorRoot / "copy/" + src; }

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
        EXPECT_TRUE(UnpackFile(UnpackTarZst, mirrored(), clean).has_value());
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
    test::TempDir mirrorRoot;
    test::Nginx mirror{mirrorRoot.path()};
    const std::string mirrorBase = mirror.httpsUrl("/copy");
    std::string src;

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
    // What a start killed while writing a file leaves in the marker folder.
    const std::string leftover = destination() + "/._bootstrap/part.1767560000000000000";
    test::writeFile(leftover, "cut short");

    const std::string r = release();
    struct Case {
        const char* name;
        std::function<void()> change;
        std::size_t frames;  // fetched
    } const cases[] = {
        {"one file changed", [&] { test::writeFile(r + "/data/a.bin", noise(fileBytes, 9)); }, 1},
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
        EXPECT_FALSE(fs::exists(leftover));
    }
}

// Whatever fails on the way by frames, the run installs the whole payload instead: from the
// mirror when the server's payload fails its check.
TEST_F(FrameUpdate, AnyFailureByFramesFallsBackToTheFullDownload) {
    struct Case {
        const char* name;
        std::string folder;
        std::function<void()> damage;  // to the tree served after publishing
        std::string want;              // in the logged failure
        std::size_t whole;             // the server's answers with the whole payload
    } const cases[] = {
        // The frames' request too has the whole payload for an answer, of which little is read.
        {"a server without ranges", "whole", [] {}, "answer is not the range asked", 2},
        {"a frame served wrong", "", [&] { spoilFrameOf("data/a.bin"); }, "", 1},
        {"an index that does not match its pin", "",
         [&] {
             for (const std::string& copy : {served(), mirrored()})
                 test::writeFile(copy + ".index", test::readFile(copy + ".index") + "\n");
         },
         "file index does not match the manifest: ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::removeTree(destination());
        fs::remove(destination() + ".gpg");
        test::writeFile(release() + "/data/a.bin", noise(fileBytes, 0));
        publish(c.folder);
        ASSERT_EQ(run(), "") << log();
        test::writeFile(release() + "/data/a.bin", noise(fileBytes, 7));
        publish(c.folder);
        c.damage();
        ASSERT_EQ(run(), "") << log();
        const std::size_t failed = log().find("install game: update by frames failed: ");
        EXPECT_NE(failed, std::string::npos) << log();
        EXPECT_NE(log().find(c.want, failed), std::string::npos) << log();
        EXPECT_EQ(payloadAnswers(newRequests()).first, c.whole);
        EXPECT_EQ(listing(destination()), cleanInstall());
    }
}

// An up-to-date tree damaged between starts is put back from the frames of what was damaged,
// each damage alone; what the player put in the tree stays. A repair that fails reinstalls the
// whole payload, as a full install, which replaces what the player put there too.
TEST_F(FrameUpdate, ADamagedTreeIsRepairedFromItsFramesAndThePlayersFilesStay) {
    publish();
    ASSERT_EQ(run(), "") << log();
    const std::string own = destination() + "/data/saves.txt";
    test::writeFile(own, "the player's\n");
    const std::string d = destination();
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::string logged;     // empty: neither a repair nor a failed one
        std::size_t whole = 0;  // the server's answers with the whole payload
    } const cases[] = {
        {"a player's own file alone", [] {}, ""},
        {"a deleted file", [&] { fs::remove(d + "/data/c.bin"); }, "repaired: data/c.bin ("},
        {"a truncated file", [&] { fs::resize_file(d + "/data/a.bin", 100); }, "repaired: data/a.bin ("},
        {"an altered file",
         [&] {
             std::string content = test::readFile(d + "/data/b.bin");
             content[1000] = static_cast<char>(content[1000] ^ 1);
             test::writeFile(d + "/data/b.bin", content);
         },
         "repaired: data/b.bin ("},
        {"a deleted link", [&] { fs::remove(d + "/lib"); }, "repaired: lib ("},
        {"a deleted file whose frame the server spoils, last",
         [&] {
             fs::remove(d + "/data/d.bin");
             spoilFrameOf("data/d.bin");
         },
         "repair failed: content differs from the file index: data/d.bin", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newRequests();
        c.damage();
        ASSERT_EQ(run(), "") << log();
        if (c.logged.empty()) {
            EXPECT_EQ(log().find("install game: repair"), std::string::npos) << log();
        } else {
            EXPECT_NE(log().find("install game: " + c.logged), std::string::npos) << log();
        }
        EXPECT_EQ(payloadAnswers(newRequests()).first, c.whole);
        if (c.whole > 0) {
            EXPECT_EQ(listing(d), cleanInstall());
        } else {
            EXPECT_EQ(listing(d, {"data/saves.txt"}), cleanInstall());
            EXPECT_EQ(test::readFile(own), "the player's\n");
        }
    }
}

// A tree of thousands of entries is compared in runs by several threads: damage in the first
// run, the last one and between them is found and repaired alike, and an update after it fetches
// only what changed.
TEST_F(FrameUpdate, ALargeTreeIsComparedWholeInRuns) {
    constexpr int files = 5000;
    const std::string many = release() + "/many";
    fs::create_directory(many);
    const auto name = [](int i) { return fmt::format("many/{:04}", i); };
    for (int i = 0; i < files; ++i) test::writeFile(release() + "/" + name(i), fmt::format("file {}\n", i));
    publish();
    ASSERT_EQ(run(), "") << log();

    const std::string d = destination();
    fs::remove(d + "/" + name(0));
    test::writeFile(d + "/" + name(2500), "altered\n");
    fs::remove(d + "/" + name(files - 1));
    ASSERT_EQ(run(), "") << log();
    EXPECT_NE(log().find(fmt::format("repaired: {}, {}, {} (", name(0), name(2500), name(files - 1))),
              std::string::npos)
        << log();
    EXPECT_EQ(listing(d), cleanInstall());

    test::writeFile(release() + "/" + name(files - 2), "changed\n");
    publish();
    ASSERT_EQ(run(), "") << log();
    EXPECT_NE(log().find("install game: 1 frames, "), std::string::npos) << log();
    EXPECT_EQ(listing(d), cleanInstall());
}

// An index may not place anything in the marker folder, where the kept index and record live;
// a name that only begins like it is the release's own.
TEST(CompareTree, RefusesAnEntryInTheMarkerFolderAlone) {
    const test::TempDir destination;
    ConfinedTree tree = *ConfinedTree::open(destination.path());
    const struct {
        const char* path;
        bool refused;
    } cases[] = {
        {"._bootstrap", true}, {"._bootstrap/index", true}, {"._bootstrapped", false}, {"data/._bootstrap", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        FileIndex index{.payloadSize = 100};
        if (std::string_view(c.path).starts_with("data/"))
            index.entries.push_back({.path = "data", .type = IndexEntry::Type::Directory, .frameLength = 1});
        index.entries.push_back({.path = c.path, .size = 1, .sha256 = std::string(64, 'a'), .frameLength = 1});
        const Result<TreeChanges> changes = compareTree(tree, index, nullptr);
        if (c.refused) {
            ASSERT_FALSE(changes.has_value());
            EXPECT_EQ(changes.error().text, std::string("file index: entry in the marker folder: ") + c.path);
        } else {
            ASSERT_TRUE(changes.has_value()) << changes.error().text;
            EXPECT_EQ(changes->fetches.size(), 1u);
        }
    }
}

}  // namespace
}  // namespace zorvik
