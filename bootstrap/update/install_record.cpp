#include "update/install_record.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>

#include "archive/unpack.hpp"
#include "base/file_system.hpp"
#include "base/hex.hpp"
#include "base/path.hpp"
#include "base/text.hpp"
#include "update/confined_tree.hpp"

namespace zorvik {
namespace {

// The record's first line names its format; a record in any other is read as none.
constexpr std::string_view recordHeader = "zorvik-install-record 1";
constexpr std::string_view indexKey = "index ";
constexpr std::string_view indexFileName = "index";
constexpr std::string_view recordFileName = "installed";
constexpr std::string_view pendingFileName = "pending";
constexpr std::uint32_t modeBits = 07777;
// Fewer entries than this for a thread cost more in starting it than they save.
constexpr size_t entriesPerThread = 2048;
constexpr size_t maxThreads = 8;

std::string keptIndexPath(const std::string& destination) { return joinPath({destination, markerName, indexFileName}); }
std::string recordPath(const std::string& destination) { return joinPath({destination, markerName, recordFileName}); }
std::string pendingPath(const std::string& destination) { return joinPath({destination, markerName, pendingFileName}); }

std::unexpected<Error> recordFail(std::string_view why) { return fail(fmt::format("install record: {}", why)); }

std::string formatRecord(std::string_view digest, const std::vector<EntryStatus>& entries) {
    std::string text = fmt::format("{}\n{}{}\n", recordHeader, indexKey, digest);
    for (const EntryStatus& entry : entries)
        text += fmt::format("{} {:o} {} {}\n", entry.type, entry.mode, entry.size, entry.modified);
    return text;
}

// One "TYPE MODE SIZE MODIFIED" line.
Result<EntryStatus> parseStatus(std::string_view line) {
    std::array<std::string_view, 4> fields;
    for (std::string_view& field : fields) {
        const size_t blank = line.find(' ');
        field = line.substr(0, blank);
        line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
    }
    const std::optional<std::int64_t> size = decimalOf<std::int64_t>(fields[2]);
    const std::optional<std::int64_t> modified = decimalOf<std::int64_t>(fields[3]);
    std::uint32_t mode = 0;
    const auto [end, error] = std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), mode, 8);
    if (fields[0].size() != 1 || !std::string_view("fdl-?").contains(fields[0][0]) || fields[1].empty() ||
        error != std::errc() || end != fields[1].data() + fields[1].size() || mode > modeBits || !size || !modified ||
        !line.empty())
        return recordFail("bad line: " + std::string(fields[0]));
    return EntryStatus{fields[0][0], mode, *size, *modified};
}

// The statuses in the record, when it is one for the index with that digest.
Result<std::optional<std::vector<EntryStatus>>> parseRecord(std::string_view text, std::string_view digest) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) return recordFail("unterminated line");
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    if (lines.size() < 2 || lines[0] != recordHeader || !lines[1].starts_with(indexKey))
        return recordFail("bad header");
    if (lines[1].substr(indexKey.size()) != digest) return std::nullopt;
    std::vector<EntryStatus> entries;
    entries.reserve(lines.size() - 2);
    for (size_t i = 2; i < lines.size(); ++i) entries.push_back(TRY(parseStatus(lines[i])));
    return entries;
}

// The pending index, when there is one.
Result<std::optional<FileIndex>> readPendingIndex(const std::string& destination) {
    if (::access(pendingPath(destination).c_str(), F_OK) != 0) return std::nullopt;
    return parseFileIndex(TRY(readWholeFile(pendingPath(destination))));
}

// The destination's record, when it has one for the index with that digest.
Result<std::optional<std::vector<EntryStatus>>> readRecord(const std::string& destination, std::string_view digest) {
    if (::access(recordPath(destination).c_str(), F_OK) != 0) return std::nullopt;
    return parseRecord(TRY(readWholeFile(recordPath(destination))), digest);
}

}  // namespace

EntryStatus entryStatusOf(const std::optional<struct stat>& status) {
    if (!status) return {};
    const char type = S_ISREG(status->st_mode)   ? 'f'
                      : S_ISDIR(status->st_mode) ? 'd'
                      : S_ISLNK(status->st_mode) ? 'l'
                                                 : '?';
    // A folder's size and time change with what the player puts in it: only its kind counts.
    if (type == 'd') return {.type = type, .mode = status->st_mode & modeBits};
    return {.type = type,
            .mode = status->st_mode & modeBits,
            .size = status->st_size,
            .modified = status->st_mtim.tv_sec * 1'000'000'000LL + status->st_mtim.tv_nsec};
}

Result<std::vector<EntryStatus>> entryStatusesOf(ConfinedTree& tree, const FileIndex& index) {
    const std::vector<IndexEntry>& entries = index.entries;
    const size_t threads = std::clamp<size_t>(entries.size() / entriesPerThread, 1,
                                              std::clamp<size_t>(std::thread::hardware_concurrency(), 1, maxThreads));
    std::vector<ConfinedTree> siblings;
    for (size_t i = 1; i < threads; ++i) siblings.push_back(TRY(tree.sibling()));
    std::vector<EntryStatus> statuses(entries.size());
    // Each thread reads a run of entries in archive order, so that its folders stay open.
    const auto read = [&](ConfinedTree& at, size_t part) {
        for (size_t i = entries.size() * part / threads; i < entries.size() * (part + 1) / threads; ++i)
            statuses[i] = entryStatusOf(at.status(entries[i].path));
    };
    std::vector<std::thread> helpers;
    for (size_t part = 1; part < threads; ++part) helpers.emplace_back(read, std::ref(siblings[part - 1]), part);
    read(tree, 0);
    for (std::thread& helper : helpers) helper.join();
    return statuses;
}

std::string fileIndexDigest(std::string_view indexBytes) {
    std::array<std::uint8_t, 32> digest{};
    EVP_Digest(indexBytes.data(), indexBytes.size(), digest.data(), nullptr, EVP_sha3_256(), nullptr);
    return hexOf(digest);
}

bool keepsIndex(const std::string& destination) { return ::access(keptIndexPath(destination).c_str(), F_OK) == 0; }

Result<std::optional<KeptInstall>> readKeptInstall(const std::string& destination) {
    if (!keepsIndex(destination)) return std::nullopt;
    KeptInstall kept;
    kept.indexBytes = TRY(readWholeFile(keptIndexPath(destination)));
    // The index is hashed and the record read while the index is parsed: each of the two takes
    // a good part of an up-to-date start.
    Result<std::optional<std::vector<EntryStatus>>> installed;
    std::thread recordReader([&] {
        kept.indexDigest = fileIndexDigest(kept.indexBytes);
        installed = readRecord(destination, kept.indexDigest);
    });
    Result<FileIndex> index = parseFileIndex(kept.indexBytes);
    recordReader.join();
    if (!index) return std::unexpected(std::move(index.error()));
    if (!installed) return std::unexpected(std::move(installed.error()));
    kept.index = std::move(*index);
    kept.installed = std::move(*installed);
    if (kept.installed && kept.installed->size() != kept.index.entries.size())
        return recordFail("entry count differs from the index");
    kept.pending = TRY(readPendingIndex(destination));
    return kept;
}

Result<> keepPendingIndex(const std::string& destination, std::string_view indexBytes) {
    return writeFileDurably(pendingPath(destination), indexBytes);
}

Result<> keepInstall(const std::string& destination, std::string_view indexBytes, const FileIndex& index,
                     ConfinedTree& tree) {
    const std::vector<EntryStatus> installed = TRY(entryStatusesOf(tree, index));
    // The record names its index: one left by a start cut between the two writes is read as none.
    TRY(writeFileDurably(keptIndexPath(destination), indexBytes));
    TRY(writeFileDurably(recordPath(destination), formatRecord(fileIndexDigest(indexBytes), installed)));
    return removeDurably(pendingPath(destination));
}

}  // namespace zorvik
