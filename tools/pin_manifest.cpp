// zorvik-pin-manifest: ties a manifest to one release before it is signed, so that the program
// refuses what a mirror could otherwise mix in: an older manifest, an expired one, another
// step's payload.
//
//   zorvik-pin-manifest MANIFEST TREE [--unpinned] [--serial N] [--expires DAYS]
//       Writes MANIFEST to standard output with a serial: by default the larger of one more than
//       the serial of the manifest TREE publishes and the UTC time in seconds, so that a tree
//       made anew still goes forward; N if given, refused below that default, since players may
//       have accepted a serial up to it. With --expires, expires DAYS days from now. Unless
//       --unpinned, in every install step whose payload TREE holds (at its URL's path, any host),
//       sig (the SHA3-256 of TREE/PATH.gpg) and size (the payload's length), and for a tar.zst
//       payload with a file index beside it, index (the SHA3-256 of TREE/PATH.index). A value already
//       written is replaced; the rest of the document stays as written, comments and layout
//       included. The result is decoded before it is written, and refused unless it gives
//       MANIFEST's steps with exactly these values. Warns when the manifest lets starts run
//       offline without an expiry.
//
//   zorvik-pin-manifest --manifest-path
//       Prints the path, below a tree's root, at which the program fetches the manifest.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "archive/unpack.hpp"
#include "base/file_system.hpp"
#include "base/text.hpp"
#include "openpgp/update_signature.hpp"
#include "release_files.hpp"
#include "update/install_record.hpp"
#include "update/manifest.hpp"
#include "update/manifest_format.hpp"
#include "update/utc_time.hpp"
#include "update/yaml_tree.hpp"

namespace {

using namespace zorvik;

enum class Pins { Written, Omitted };

struct Options {
    std::string manifest;
    std::string tree;
    Pins pins = Pins::Written;
    std::optional<std::uint64_t> serial;
    std::optional<int> expiresInDays;
};

// The keys to set in one mapping, in the order they are written.
using Values = std::vector<std::pair<std::string, std::string>>;

// The key the mapping itself gives, not one a merge brings in; its value follows it in items.
std::optional<std::size_t> ownKey(const YamlNode& mapping, std::string_view key) {
    for (std::size_t i = 0; i + 1 < mapping.items.size(); i += 2)
        if (mapping.items[i]->kind == YamlNode::Kind::Scalar && mapping.items[i]->text == key) return i;
    return std::nullopt;
}

const YamlNode* ownValue(const YamlNode& mapping, std::string_view key) {
    const std::optional<std::size_t> at = ownKey(mapping, key);
    return at ? mapping.items[*at + 1] : nullptr;
}

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Where the document's text starts, past a byte-order mark.
std::size_t textStart(std::string_view document) {
    return document.starts_with(byteOrderMark) ? byteOrderMark.size() : 0;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Text edits of the document, applied from its end so that earlier offsets stay valid.
class Edits {
public:
    explicit Edits(std::string document) : document_(std::move(document)) {}

    // Replaces the values the mapping gives itself and adds the others at its first key.
    Result<> set(const YamlNode& mapping, const Values& values) {
        std::vector<std::string> added;
        for (const auto& [key, value] : values) {
            const std::optional<std::size_t> at = ownKey(mapping, key);
            if (!at) {
                added.push_back(key + ": " + value);
                continue;
            }
            const YamlNode& old = *mapping.items[*at + 1];
            if (old.kind != YamlNode::Kind::Scalar || old.start == old.end)
                return fail("line " + std::to_string(old.line) + ": " + key + " has no value to replace");
            // An alias names a node written before its key; editing that node would change its other uses.
            if (old.start < mapping.items[*at]->end)
                return fail("line " + std::to_string(mapping.items[*at]->line) + ": " + key +
                            " is an alias; write its value");
            const std::size_t from = contentStart(old.start);
            std::size_t to = old.end;
            // A block scalar ends past its line breaks, which belong to the layout.
            while (to > from && isBlank(document_[to - 1])) --to;
            edits_.push_back({from, to - from, value});
        }
        if (!added.empty()) edits_.push_back({insertionPoint(mapping), 0, joined(mapping, added)});
        return {};
    }

    std::string apply() const {
        std::vector<Edit> sorted = edits_;
        std::ranges::sort(sorted, [](const Edit& a, const Edit& b) { return a.at > b.at; });
        std::string text = document_;
        for (const Edit& edit : sorted) text.replace(edit.at, edit.removed, edit.text);
        return text;
    }

private:
    struct Edit {
        std::size_t at;
        std::size_t removed;
        std::string text;
    };

    // Past a node's anchor and tag, and the blanks and comments after them, so that they stay
    // on the node.
    std::size_t contentStart(std::size_t at) const {
        while (at < document_.size() && (document_[at] == '&' || document_[at] == '!'))
            at = pastBlanksAndComments(std::min(document_.find_first_of(" \t\r\n", at), document_.size()));
        return at;
    }

    std::size_t pastBlanksAndComments(std::size_t at) const {
        while (at < document_.size() && (isBlank(document_[at]) || document_[at] == '#'))
            at = document_[at] == '#' ? std::min(document_.find_first_of("\r\n", at), document_.size()) : at + 1;
        return at;
    }

    // Each entry with what separates it from the next: in a block mapping a line break and the
    // first key's indentation, in a flow mapping a comma, unless the mapping was empty.
    std::string joined(const YamlNode& mapping, const std::vector<std::string>& entries) const {
        const std::string separator = mapping.flow ? ", " : lineBreak() + indentAt(mapping);
        std::string text;
        for (const std::string& entry : entries) text += (text.empty() ? "" : separator) + entry;
        return mapping.items.empty() ? text : text + separator;
    }

    // Just inside a flow mapping's brace, or where a block mapping's first key starts (at its
    // "?" when written explicitly, which the mapping's start is), past the mapping's own
    // anchor or tag.
    std::size_t insertionPoint(const YamlNode& mapping) const {
        if (mapping.flow) return document_.find('{', mapping.start) + 1;
        if (mapping.start == mapping.items.front()->start) return mapping.start;
        return contentStart(mapping.start);
    }

    // What stands before a block mapping's first key on its line, as blanks.
    std::string indentAt(const YamlNode& mapping) const {
        const std::size_t at = insertionPoint(mapping);
        const std::size_t breakAt = at == 0 ? std::string::npos : document_.find_last_of("\r\n", at - 1);
        return std::string(at - (breakAt == std::string::npos ? textStart(document_) : breakAt + 1), ' ');
    }

    // The document's own line break, so that an added line matches the others.
    std::string lineBreak() const {
        const std::size_t at = document_.find_first_of("\r\n");
        if (at == std::string::npos || document_[at] == '\n') return "\n";
        return document_.compare(at, 2, "\r\n") == 0 ? "\r\n" : "\r";
    }

    std::string document_;
    std::vector<Edit> edits_;
};

// The serial of the manifest the tree holds now; 0 without one.
Result<std::uint64_t> replacedSerial(const std::string& tree) {
    const std::string path = tree + "/" + std::string(manifestServerPath);
    if (!checkFileExists(path)) return 0;
    return TRY(decodeManifest(TRY(readWholeFile(path)))).Serial.value_or(0);
}

// The lowest serial that no player who took one of the tree's can have passed. The clock keeps
// a tree made anew from starting over below what players accepted from the old one.
Result<std::uint64_t> lowestSafeSerial(const std::string& tree) {
    const std::uint64_t replaced = TRY(replacedSerial(tree));
    if (replaced == std::numeric_limits<std::uint64_t>::max())
        return fail("the tree's serial is the highest there is: players who took it accept no later one");
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return std::max(replaced + 1, static_cast<std::uint64_t>(now.time_since_epoch().count()));
}

// The step with sig, size and index of its payload in the tree; none when the tree does not
// hold it.
Result<std::optional<UpdateStep>> pinnedStep(const UpdateStep& step, const std::string& tree) {
    const std::string file = releaseFileOf(tree, "", step.Src);
    if (!step.IsInstall() || file.empty()) return std::nullopt;
    UpdateStep pinned = step;
    pinned.Sig = UpdateSignature(TRY(readWholeFile(file + ".gpg"))).Suffix().substr(1);
    pinned.Size = static_cast<std::int64_t>(std::filesystem::file_size(file));
    const std::string index = file + ".index";
    if (unpackerFor(step.Src) == UnpackTarZst && checkFileExists(index))
        pinned.Index = fileIndexDigest(TRY(readWholeFile(index)));
    else if (!step.Index.empty())
        return fail(std::string(indexKey) + " of " + step.Src + ": no file index in the tree");
    return pinned;
}

auto decodedFields(const UpdateStep& step) {
    return std::tie(step.Src, step.Dst, step.Command, step.Fork, step.IfOS, step.Sig, step.Size, step.Index);
}

// What of the manifest decoded differs from the one meant; empty when nothing does.
std::string difference(const Manifest& decoded, const Manifest& meant) {
    if (decoded.Serial != meant.Serial) return std::string(serialKey);
    if (decoded.Expires != meant.Expires) return std::string(expiresKey);
    if (decoded.Offline != meant.Offline) return std::string(offlineKey);
    if (decoded.V1.size() != meant.V1.size()) return "the number of steps";
    for (std::size_t i = 0; i < meant.V1.size(); ++i)
        if (decodedFields(decoded.V1[i]) != decodedFields(meant.V1[i])) return "step " + std::to_string(i + 1);
    return "";
}

// The edits to the top mapping and the manifest they should give.
Result<std::pair<Values, Manifest>> topValues(const Options& options, Manifest meant) {
    const std::uint64_t lowest = TRY(lowestSafeSerial(options.tree));
    meant.Serial = options.serial.value_or(lowest);
    if (*meant.Serial < lowest)
        return fail("--serial below one players may have accepted already: " + std::to_string(*meant.Serial) + " (" +
                    std::to_string(lowest) + ")");
    Values top{{std::string(serialKey), std::to_string(*meant.Serial)}};
    if (options.expiresInDays) {
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        const std::string expires = utcTimeText(now + std::chrono::days(*options.expiresInDays));
        meant.Expires = parseUtcTime(expires);
        if (!meant.Expires) return fail("--expires " + std::to_string(*options.expiresInDays) + ": too far");
        top.emplace_back(expiresKey, expires);
    }
    return std::pair{top, meant};
}

Result<std::string> pin(const Options& options) {
    const std::string document = TRY(readWholeFile(options.manifest));
    const Manifest release = TRY(decodeManifest(document));
    DecodeBudget budget;
    const YamlTree tree = TRY(YamlTree::parse(document, budget));
    const YamlNode* root = tree.root();
    if (root != nullptr && root->kind != YamlNode::Kind::Mapping) return fail("the top level is not a mapping");
    auto [top, meant] = TRY(topValues(options, release));

    std::string written;
    if (root == nullptr) {
        std::string head;
        for (const auto& [key, value] : top) head += key + ": " + value + "\n";
        written = document;
        written.insert(textStart(document), head);
    } else {
        Edits edits(document);
        TRY(edits.set(*root, top));
        const YamlNode* steps = ownValue(*root, stepsKey);
        if (steps == nullptr && !release.V1.empty())
            return fail(std::string(stepsKey) + " comes from a merge; write it in the top mapping");
        std::vector<const YamlNode*> done;  // an aliased step is one mapping, edited once
        for (std::size_t i = 0; options.pins == Pins::Written && i < release.V1.size(); ++i) {
            const UpdateStep& step = release.V1[i];
            const std::optional<UpdateStep> withPins = TRY(pinnedStep(step, options.tree));
            if (!withPins && (!step.Sig.empty() || step.Size))
                return fail("step " + std::to_string(i + 1) + " (" + step.Src + "): pinned, but not in the tree");
            if (!withPins) {
                if (step.IsInstall())
                    std::fprintf(stderr, "zorvik-pin-manifest: step %zu (%s): not in the tree, not pinned\n", i + 1,
                                 step.Src.c_str());
                continue;
            }
            meant.V1[i] = *withPins;
            const YamlNode* mapping = steps->items[i];
            if (std::ranges::find(done, mapping) != done.end()) continue;
            done.push_back(mapping);
            Values values = {{std::string(sigKey), withPins->Sig},
                             {std::string(sizeKey), std::to_string(*withPins->Size)}};
            if (!withPins->Index.empty()) values.emplace_back(indexKey, withPins->Index);
            TRY(edits.set(*mapping, values));
        }
        written = edits.apply();
    }

    // Refused here rather than by every player's start.
    const Result<Manifest> decoded = decodeManifest(written);
    if (!decoded) return fail("the pinned manifest does not decode: " + decoded.error().text);
    if (const std::string differs = difference(*decoded, meant); !differs.empty())
        return fail("the pinned manifest does not give the release with its pins: " + differs);
    if (meant.Offline && !meant.Expires)
        fmt::print(stderr,
                   "zorvik-pin-manifest: warning: {}: true without {}: a network attacker can hold players on this "
                   "release for ever (sign with --expires DAYS)\n",
                   offlineKey, expiresKey);
    return written;
}

// A positive decimal option value.
template <typename Number>
std::optional<Number> number(std::string_view text) {
    const std::optional<Number> value = decimalOf<Number>(text);
    if (!value || *value <= 0) return std::nullopt;
    return value;
}

std::optional<Options> optionsOf(int argc, char** argv) {
    if (argc < 3) return std::nullopt;
    Options options{.manifest = argv[1], .tree = argv[2]};
    for (int i = 3; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (name == "--unpinned") {
            options.pins = Pins::Omitted;
            continue;
        }
        if (i + 1 == argc) return std::nullopt;
        const std::string_view value = argv[++i];
        if (name == "--serial" && (options.serial = number<std::uint64_t>(value))) continue;
        if (name == "--expires" && (options.expiresInDays = number<int>(value))) continue;
        return std::nullopt;
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--manifest-path") {
        fmt::print("{}\n", manifestServerPath);
        return 0;
    }
    const std::optional<Options> options = optionsOf(argc, argv);
    if (!options) {
        std::fprintf(
            stderr,
            "usage: zorvik-pin-manifest MANIFEST TREE [--unpinned] [--serial N] [--expires DAYS] | --manifest-path\n");
        return 2;
    }
    const Result<std::string> pinned = pin(*options);
    if (!pinned) {
        std::fprintf(stderr, "zorvik-pin-manifest: %s\n", pinned.error().text.c_str());
        return 1;
    }
    std::fwrite(pinned->data(), 1, pinned->size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
