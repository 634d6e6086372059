#include "update/install_record.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>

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
constexpr std::uint32_t modeBits = 07777;

std::string keptIndexPath(const std::string& destination) { return joinPath({destination, markerName, indexFileName}); }
std::string recordPath(const std::string& destination) { return joinPath({destination, markerName, recordFileName}); }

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

// The statuses in the record, when it is one for the index with that digest and that many entries.
Result<std::optional<std::vector<EntryStatus>>> parseRecord(std::string_view text, std::string_view digest,
                                                            size_t count) {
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
    if (lines.size() - 2 != count) return recordFail("entry count differs from the index");
    std::vector<EntryStatus> entries;
    for (size_t i = 2; i < lines.size(); ++i) entries.push_back(TRY(parseStatus(lines[i])));
    return entries;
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
    kept.indexDigest = fileIndexDigest(kept.indexBytes);
    kept.index = TRY(parseFileIndex(kept.indexBytes));
    if (::access(recordPath(destination).c_str(), F_OK) != 0) return kept;
    const std::string record = TRY(readWholeFile(recordPath(destination)));
    kept.installed = TRY(parseRecord(record, kept.indexDigest, kept.index.entries.size()));
    return kept;
}

Result<> keepInstall(const std::string& destination, std::string_view indexBytes, const FileIndex& index,
                     ConfinedTree& tree) {
    std::vector<EntryStatus> installed;
    for (const IndexEntry& entry : index.entries) installed.push_back(entryStatusOf(tree.status(entry.path)));
    // The record names its index: one left by a start cut between the two writes is read as none.
    TRY(writeFileDurably(keptIndexPath(destination), indexBytes));
    return writeFileDurably(recordPath(destination), formatRecord(fileIndexDigest(indexBytes), installed));
}

}  // namespace zorvik
