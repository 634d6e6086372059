#include "update/tree_changes.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <ranges>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "archive/unpack.hpp"
#include "base/file_reader.hpp"
#include "base/hex.hpp"
#include "base/quote.hpp"
#include "openpgp/digest.hpp"
#include "update/confined_tree.hpp"

namespace zorvik {
namespace {

// The unpacker keeps its marker folder apart from what it unpacks; parseFileIndex has made
// sure that every other entry's folder is listed before it, so that making the folders first
// leaves nothing else on an entry's way.
Result<> checkPlacement(const IndexEntry& entry) {
    if (std::string_view(entry.path).substr(0, entry.path.find('/')) == markerName)
        return fail(fmt::format("file index: entry in the marker folder: {}", escapedControls(entry.path)));
    return {};
}

Result<std::string> sha256Of(ConfinedTree& tree, std::string_view relative) {
    const int folder = TRY(tree.parentOf(relative));
    const std::string path = tree.pathOf(relative);
    UniqueFd fd(openat(folder, ConfinedTree::leafOf(relative).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return systemFail("open", path, errno);
    FileReader file(std::move(fd), path);
    openpgp::Digest digest = TRY(openpgp::Digest::start(EVP_sha256()));
    char buffer[65536];
    while (const size_t count = TRY(file.read(buffer, sizeof buffer))) digest.update({buffer, count});
    return hexOf(digest.finish());
}

Result<bool> linksTo(ConfinedTree& tree, std::string_view relative, std::string_view target) {
    const int folder = TRY(tree.parentOf(relative));
    std::string read(target.size() + 1, '\0');
    const ssize_t length = readlinkat(folder, ConfinedTree::leafOf(relative).c_str(), read.data(), read.size());
    return length >= 0 && std::string_view(read.data(), static_cast<size_t>(length)) == target;
}

// The kept entry at the same path and its recorded status.
struct Installed {
    const IndexEntry* entry = nullptr;
    const EntryStatus* status = nullptr;
};

// The kept entries by path. Two releases mostly list the same paths in the same order, so an
// entry is first looked for at its own place; the paths are mapped only once one is elsewhere.
class KeptEntries {
public:
    explicit KeptEntries(const KeptInstall* kept) : kept_(kept) {}

    // The kept entry at the path, for the wanted index's entry at that place.
    Installed at(size_t place, std::string_view path) {
        if (!kept_) return {};
        const std::vector<IndexEntry>& entries = kept_->index.entries;
        if (place >= entries.size() || entries[place].path != path) {
            inPlace_ = false;
            if (places_.empty())
                for (size_t i = 0; i < entries.size(); ++i) places_.emplace(entries[i].path, i);
            const auto found = places_.find(path);
            if (found == places_.end()) return {};
            place = found->second;
        }
        return {&entries[place], kept_->installed ? &(*kept_->installed)[place] : nullptr};
    }

    // True when every entry of the wanted index was at its place, and the kept index has no other.
    bool sameAs(const FileIndex& wanted) const {
        return inPlace_ && wanted.entries.size() == kept_->index.entries.size();
    }

private:
    const KeptInstall* kept_;
    bool inPlace_ = true;
    std::unordered_map<std::string_view, size_t> places_;
};

enum class Verdict { Right, Make, Copy, Fetch };

Result<Verdict> fileVerdict(ConfinedTree& tree, const IndexEntry& entry, const EntryStatus& now,
                            const Installed& installed) {
    if (now.type != 'f' || now.size != entry.size) return Verdict::Fetch;
    const bool sameContent =
        installed.entry && installed.entry->type == IndexEntry::Type::File && installed.entry->sha256 == entry.sha256;
    const bool unchanged = installed.status && *installed.status == now;
    if (!(sameContent && unchanged) && TRY(sha256Of(tree, entry.path)) != entry.sha256) return Verdict::Fetch;
    // Without a record of it, the mode on disk is taken as this program wrote it.
    const bool modeKept = !installed.entry || (installed.entry->mode == entry.mode &&
                                               (!installed.status || installed.status->mode == now.mode));
    return modeKept ? Verdict::Right : Verdict::Copy;
}

Result<Verdict> verdict(ConfinedTree& tree, const IndexEntry& entry, const EntryStatus& now,
                        const Installed& installed) {
    if (entry.type == IndexEntry::Type::Directory) return now.type == 'd' ? Verdict::Right : Verdict::Make;
    if (entry.type == IndexEntry::Type::Link)
        return now.type == 'l' && TRY(linksTo(tree, entry.path, entry.target)) ? Verdict::Right : Verdict::Make;
    return fileVerdict(tree, entry, now, installed);
}

// What the kept index, or a change cut short, put in the tree that the index no longer has. A
// path sorts after the folder holding it: in reverse order, what a folder holds comes first.
std::vector<std::string> leftovers(ConfinedTree& tree, const FileIndex& wanted, const KeptInstall& kept) {
    std::unordered_set<std::string_view> paths;
    for (const IndexEntry& entry : wanted.entries) paths.insert(entry.path);
    std::set<std::string_view, std::greater<>> found;
    const auto look = [&](const FileIndex& index) {
        for (const IndexEntry& entry : index.entries)
            if (!paths.contains(entry.path) && tree.status(entry.path)) found.insert(entry.path);
    };
    look(kept.index);
    if (kept.pending) look(*kept.pending);
    return {found.begin(), found.end()};
}

}  // namespace

bool TreeChanges::empty() const {
    return removals.empty() && folders.empty() && links.empty() && copies.empty() && fetches.empty();
}

std::vector<ByteRange> TreeChanges::frames() const {
    std::vector<ByteRange> frames;
    for (const IndexEntry* entry : fetches) frames.push_back({entry->frameOffset, entry->frameLength});
    std::ranges::sort(frames, {}, &ByteRange::offset);
    const auto [end, last] = std::ranges::unique(frames, {}, &ByteRange::offset);
    frames.erase(end, last);
    return frames;
}

std::int64_t TreeChanges::frameBytes() const {
    std::int64_t bytes = 0;
    for (const ByteRange& frame : frames()) bytes += frame.length;
    return bytes;
}

std::vector<std::string> TreeChanges::paths() const {
    std::vector<std::string> paths = removals;
    for (const auto* list : {&folders, &links, &copies, &fetches})
        for (const IndexEntry* entry : *list) paths.push_back(entry->path);
    return paths;
}

Result<TreeChanges> compareTree(ConfinedTree& tree, const FileIndex& wanted, const KeptInstall* kept) {
    for (const IndexEntry& entry : wanted.entries) TRY(checkPlacement(entry));
    const std::vector<EntryStatus> statuses = TRY(entryStatusesOf(tree, wanted));
    KeptEntries keptEntries(kept);
    TreeChanges changes;
    for (size_t i = 0; i < wanted.entries.size(); ++i) {
        const IndexEntry& entry = wanted.entries[i];
        switch (TRY(verdict(tree, entry, statuses[i], keptEntries.at(i, entry.path)))) {
            case Verdict::Right:
                break;
            case Verdict::Make:
                (entry.type == IndexEntry::Type::Directory ? changes.folders : changes.links).push_back(&entry);
                break;
            case Verdict::Copy:
                changes.copies.push_back(&entry);
                break;
            case Verdict::Fetch:
                changes.fetches.push_back(&entry);
                break;
        }
    }
    if (kept && (!keptEntries.sameAs(wanted) || kept->pending)) changes.removals = leftovers(tree, wanted, *kept);
    return changes;
}

}  // namespace zorvik
