// zorvik-verify-tree: the maker's offline check, so that a release players could not install
// never leaves the maker's machine. The program removes a destination's old content before it
// reads the archive, so a refused archive would wipe every player's install.
//
//   zorvik-verify-tree [--mirror URL]... [--threshold N] TREE SERVER [RING IDENTITY]
//       A published content-server tree: the manifest's signature against the key ring (the
//       built-in one by default), by N different keys of it (the built-in threshold by
//       default), after the tree's chain of key sets (bootstrap/keys/1.asc on, each signed by
//       its predecessor's threshold and its own; the ring and threshold are set 0) against the
//       newest set, which the manifest's `keys` must name, and its expiry, then the release
//       checks, every payload on https://SERVER/ also against the signature beside its file and
//       its step's sig and size, and a step's file index against its index and the payload:
//       each frame it names decodes alone to exactly the entries it lists there, content
//       digests included.
//       Then each mirror's copy of what it serves in the server's place (the manifest, those
//       payloads, their signatures and file indexes), byte for byte against the tree: URL is a folder, a
//       file:// URL of one, or the http(s) base URL the mirror serves the tree at.
//   zorvik-verify-tree --release RELEASE
//       A release folder before it is signed: RELEASE/manifest.yml, and the payloads at their
//       URL's path inside RELEASE, whatever the host.
//
// The release checks cover every step, for every platform: its platform tags are known, its
// destination is none of the program's own files, its src is one the program fetches, its
// ending is one the program installs as meant, and every archive payload unpacks with the
// program's own unpacker into a scratch folder. A failure names the step and gives the text
// players would see.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/file_index.hpp"
#include "archive/remove_tree.hpp"
#include "archive/unpack.hpp"
#include "archive/zstd_reader.hpp"
#include "base/file_system.hpp"
#include "base/unique_fd.hpp"
#include "http/update_client.hpp"
#include "member_listing.hpp"
#include "mirror_copy.hpp"
#include "openpgp/update_signature.hpp"
#include "platform/platform_tags.hpp"
#include "release_files.hpp"
#include "update/install_record.hpp"
#include "update/key_set.hpp"
#include "update/key_set_format.hpp"
#include "update/manifest.hpp"
#include "update/manifest_format.hpp"
#include "update/manifest_freshness.hpp"
#include "update/pin_failures.hpp"

namespace {

using namespace zorvik;

struct Release {
    std::string root;  // where the payload files lie
    std::string manifestPath;
    std::string server;                 // the payloads' host; empty: any host
    std::optional<TrustedKey> trusted;  // signatures are checked when set
    std::uint64_t keySet = 0;           // the newest key set's number, whose keys trusted holds
    std::vector<std::string> mirrors;   // whose copies of the tree are checked
};

Result<> checkTags(const UpdateStep& step) {
    for (const std::string& tag : step.IfOS) {
        bool known = false;
        for (const auto& [platform, tags] : platformTags) known = known || std::ranges::find(tags, tag) != tags.end();
        if (!known) return fail("unknown platform tag \"" + tag + "\": no platform takes it");
    }
    return {};
}

// Archive kinds the program does not unpack, which it would move into place as they are.
bool looksLikeOtherArchive(std::string_view path) {
    for (std::string_view ending : {".tgz", ".tar.xz", ".txz", ".tar.bz2", ".tbz2", ".tar.lz4", ".tar.lzma", ".zip"})
        if (path.ends_with(ending)) return true;
    return false;
}

Result<> checkEnding(std::string_view src) {
    const std::string_view path = urlPath(src);
    if (unpackerFor(path) != unpackerFor(src))
        return fail("the text after the archive's ending makes the program move it into place unpacked");
    if (looksLikeOtherArchive(path))
        return fail("only tar, tar.gz and tar.zst payloads are unpacked; this one would be moved into place as it is");
    return {};
}

Result<> verifySignature(const std::string& file, const TrustedKey& trusted) {
    const UpdateSignature signature(TRY(readWholeFile(file + ".gpg")));
    return signature.VerifyFile(file, trusted);
}

// The pins against the tree's signature and payload, as the program checks them.
Result<> checkPins(const UpdateStep& step, const std::string& file) {
    if (!step.SigMatches(UpdateSignature(TRY(readWholeFile(file + ".gpg"))))) return signatureNotPinned(step.Src);
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return fail("stat " + file + ": " + error.message());
    return expectPinnedSize(step.Src, step.Size, static_cast<std::int64_t>(size));
}

// The bytes of the file from offset on, length of them.
Result<std::string> readRange(const std::string& path, std::int64_t offset, std::int64_t length) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return systemFail("open", path, errno);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t count = ::pread(fd.get(), bytes.data() + done, bytes.size() - done, offset + done);
        if (count < 0) return systemFail("read", path, errno);
        if (count == 0) return unexpectedEof();
        done += static_cast<std::size_t>(count);
    }
    return bytes;
}

// Whether the frame, decoded alone, holds exactly the entries, as an update that fetches it
// alone takes them.
Result<bool> frameHolds(const std::string& file, std::span<const IndexEntry> entries) {
    const std::string frame = TRY(readRange(file, entries.front().frameOffset, entries.front().frameLength));
    BytesReader compressed(frame);
    ZstdReader tar(compressed);
    const MemberListing listing = TRY(listMembers(tar));
    if (listing.members.size() != entries.size()) return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        IndexEntry listed = listing.members[i].entry;
        listed.frameOffset = entries[i].frameOffset;
        listed.frameLength = entries[i].frameLength;
        if (listed != entries[i]) return false;
    }
    return true;
}

// The step's file index against its pin and the payload.
Result<> checkIndex(const UpdateStep& step, const std::string& file) {
    const std::string text = TRY(readWholeFile(file + ".index"));
    if (fileIndexDigest(text) != step.Index) return fail("file index not the one pinned");
    const FileIndex index = TRY(parseFileIndex(text));
    if (index.payloadSize != static_cast<std::int64_t>(std::filesystem::file_size(file)))
        return fail("file index of a payload of another size: " + std::to_string(index.payloadSize));
    const std::vector<IndexEntry>& entries = index.entries;
    for (std::size_t from = 0, to = 0; from < entries.size(); from = to) {
        while (to < entries.size() && entries[to].frameOffset == entries[from].frameOffset) ++to;
        const Result<bool> holds = frameHolds(file, std::span(entries).subspan(from, to - from));
        if (!holds || !*holds)
            return fail("frame at " + std::to_string(entries[from].frameOffset) +
                        " does not hold the entries the file index lists" + (holds ? "" : ": " + holds.error().text));
    }
    return {};
}

// The destination as a player's start resolves it; the failure names it inside a stand-in
// install folder.
Result<> checkDestination(UpdateStep step) { return step.ResolvePlaceholders("/install-folder", "/program/bootstrap"); }

// The step's failure as players would see it, if any; scratch is an empty folder of its own.
Result<> checkStep(const UpdateStep& step, const Release& release, const std::string& scratch) {
    TRY(checkTags(step));
    TRY(checkDestination(step));
    if (step.Src.empty()) return {};
    TRY(checkScheme(step.Src));
    TRY(checkEnding(step.Src));
    const std::string file = releaseFileOf(release.root, release.server, step.Src);
    if (file.empty()) return {};
    // A release folder's pins are written anew when it is signed.
    if (release.trusted) TRY(checkPins(step, file));
    if (release.trusted) TRY(verifySignature(file, *release.trusted));
    if (const Unpacker unpacker = unpackerFor(step.Src)) TRY(UnpackFile(unpacker, file, scratch));
    if (release.trusted && !step.Index.empty()) TRY(checkIndex(step, file));
    return {};
}

// What a mirror serves in the server's place, below the tree's root: the manifest and every
// payload on the server, each followed by its signature and, when pinned, its file index.
std::vector<std::string> mirroredFiles(const Release& release, const Manifest& manifest) {
    std::vector<std::string> files;
    const auto add = [&](const std::string& path, std::string_view index) {
        if (std::ranges::find(files, path) != files.end()) return;
        files.push_back(path);
        files.push_back(path + ".gpg");
        if (!index.empty()) files.push_back(path + ".index");
    };
    add(std::string(manifestServerPath), "");
    for (const UpdateStep& step : manifest.V1)
        if (const std::string file = releaseFileOf(release.root, release.server, step.Src); !file.empty())
            add(file.substr(release.root.size() + 1), step.Index);
    return files;
}

// Every mirror, every file; the number of failures.
int checkMirrors(const Release& release, const Manifest& manifest) {
    const std::vector<std::string> files = mirroredFiles(release, manifest);
    int failures = 0;
    for (const std::string& mirror : release.mirrors) {
        const int before = failures;
        for (const std::string& file : files) {
            const Result<> copy = checkMirrorCopy(mirror, release.root, file);
            if (copy) continue;
            std::printf("FAIL mirror %s: %s\n", mirror.c_str(), copy.error().text.c_str());
            ++failures;
            // One that cannot be reached would otherwise wait out the time limits once per file.
            if (copy.error().isUnreachable()) break;
        }
        if (failures == before) std::printf("ok   mirror %s (%zu files)\n", mirror.c_str(), files.size());
    }
    return failures;
}

Result<int> checkRelease(const Release& release, const std::string& scratch) {
    const std::string document = TRY(readWholeFile(release.manifestPath));
    if (release.trusted) {
        const UpdateSignature signature(TRY(readWholeFile(release.manifestPath + ".gpg")));
        TRY(signature.VerifyPayload(document, *release.trusted));
    }
    const Manifest manifest = TRY(decodeManifest(document));
    if (release.trusted) TRY(checkExpiry(manifest));
    // A program whose set the manifest verifies with learns of later sets only from it.
    if (release.trusted && manifest.Keys.value_or(0) != release.keySet)
        return fail("manifest names key set " + std::to_string(manifest.Keys.value_or(0)) + ", the tree's newest is " +
                    std::to_string(release.keySet));
    std::printf("ok   %s (%zu steps)\n", release.manifestPath.substr(release.root.size() + 1).c_str(),
                manifest.V1.size());
    int failures = 0;
    for (size_t i = 0; i < manifest.V1.size(); ++i) {
        const UpdateStep& step = manifest.V1[i];
        const std::string name = "step " + std::to_string(i + 1) + (step.Src.empty() ? "" : " (" + step.Src + ")");
        if (const auto checked = checkStep(step, release, scratch + "/" + std::to_string(i + 1)); !checked) {
            std::printf("FAIL %s: %s\n", name.c_str(), checked.error().text.c_str());
            ++failures;
        } else if (!step.Src.empty()) {
            std::printf("ok   %s\n", name.c_str());
        }
    }
    return failures + checkMirrors(release, manifest);
}

// A threshold as written, or 0 when it is not a number from 1 on.
int thresholdOf(std::string_view text) {
    int threshold = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), threshold);
    return error == std::errc() && end == text.data() + text.size() && threshold >= 1 ? threshold : 0;
}

// The arguments after the program's name, the leading --mirror and --threshold options taken out.
struct Arguments {
    std::vector<std::string> mirrors;
    std::optional<int> threshold;
    std::vector<std::string> rest;

    Arguments(int argc, char** argv) : rest(argv + 1, argv + argc) {
        while (rest.size() >= 2 && (rest[0] == "--mirror" || rest[0] == "--threshold")) {
            if (rest[0] == "--mirror") mirrors.push_back(rest[1]);
            else threshold = thresholdOf(rest[1]);
            rest.erase(rest.begin(), rest.begin() + 2);
        }
    }

    bool namesRelease() const { return mirrors.empty() && !threshold && rest.size() == 2 && rest[0] == "--release"; }
    bool namesTree() const {
        return (rest.size() == 2 || rest.size() == 4) && !rest[0].starts_with("--") && threshold != 0;
    }
};

// Follows the tree's key sets from the given one, as a program that trusts it would; the first
// set's failure.
Result<KeySet> newestKeySet(const std::string& root, KeySet set) {
    for (std::string path; checkFileExists(path = root + "/" + keySetServerPath(set.number + 1));) {
        const UpdateSignature signature(TRY(readWholeFile(path + ".gpg")));
        set = TRY(checkNextKeySet(set, TRY(readWholeFile(path)), signature));
        std::printf("ok   %s\n", keySetServerPath(set.number).c_str());
    }
    return set;
}

// The release the arguments name; a failure to read the key ring or to follow the key sets.
Result<Release> releaseFromArguments(const Arguments& arguments) {
    const std::vector<std::string>& rest = arguments.rest;
    if (arguments.namesRelease()) return Release{.root = rest[1], .manifestPath = rest[1] + "/manifest.yml"};
    Release tree{.root = rest[0],
                 .manifestPath = rest[0] + "/" + std::string(manifestServerPath),
                 .server = rest[1],
                 .mirrors = arguments.mirrors};
    tree.trusted = rest.size() == 4 ? TrustedKey{TRY(readWholeFile(rest[2])), rest[3]} : TrustedKey{};
    if (arguments.threshold) tree.trusted->threshold = *arguments.threshold;
    const KeySet newest = TRY(newestKeySet(tree.root, {.trusted = *tree.trusted}));
    tree.trusted = newest.trusted;
    tree.keySet = newest.number;
    return tree;
}

// A fresh folder to unpack into.
Result<std::string> makeScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string scratch = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorvik-verify-XXXXXX";
    if (::mkdtemp(scratch.data()) == nullptr) return systemFail("mkdtemp", scratch, errno);
    return scratch;
}

Result<int> run(const Arguments& arguments) {
    const Release release = TRY(releaseFromArguments(arguments));
    const std::string scratch = TRY(makeScratchFolder());
    const auto failures = checkRelease(release, scratch);
    (void)removeTree(scratch);
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments arguments(argc, argv);
    if (!arguments.namesRelease() && !arguments.namesTree()) {
        std::fprintf(stderr,
                     "usage: zorvik-verify-tree [--mirror URL]... [--threshold N] TREE SERVER [RING IDENTITY] | "
                     "--release RELEASE\n");
        return 2;
    }
    const auto failures = run(arguments);
    if (!failures) {
        std::fprintf(stderr, "zorvik-verify-tree: %s\n", failures.error().text.c_str());
        return 1;
    }
    return *failures == 0 ? 0 : 1;
}
