// zorvik-pin-manifest: ties a manifest to one release before it is signed, so that the program
// refuses what a mirror could otherwise mix in: an older manifest, an expired one, another
// step's payload.
//
//   zorvik-pin-manifest MANIFEST TREE [--serial N] [--expires DAYS]
//       Writes MANIFEST to standard output with, in every install step whose payload TREE holds
//       (at its URL's path, any host), sig (the SHA3-256 of TREE/PATH.gpg) and size (the
//       payload's length); serial N, or one more than the serial of TREE/bootstrap/manifest.yml
//       (1 without one); expires DAYS days from now. A value already written is replaced; the
//       rest of the document stays as written, comments and layout included.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/file_system.hpp"
#include "base/text.hpp"
#include "openpgp/update_signature.hpp"
#include "release_files.hpp"
#include "update/manifest.hpp"
#include "update/utc_time.hpp"
#include "update/yaml_tree.hpp"

namespace {

using namespace zorvik;

struct Options {
    std::string manifest;
    std::string tree;
    std::optional<std::uint64_t> serial;
    std::optional<int> expiresInDays;
};

// The keys to set in one mapping, in the order they are written.
using Values = std::vector<std::pair<std::string, std::string>>;

// The value the mapping itself gives the key, not one a merge brings in.
const YamlNode* ownValue(const YamlNode& mapping, std::string_view key) {
    for (std::size_t i = 0; i + 1 < mapping.items.size(); i += 2)
        if (mapping.items[i]->kind == YamlNode::Kind::Scalar && mapping.items[i]->text == key)
            return mapping.items[i + 1];
    return nullptr;
}

// Text edits of the document, applied from its end so that earlier offsets stay valid.
class Edits {
public:
    explicit Edits(std::string document) : document_(std::move(document)) {}

    const std::string& document() const { return document_; }

    // Replaces the values the mapping gives itself and adds the others at its first key.
    Result<> set(const YamlNode& mapping, const Values& values) {
        std::string added;
        for (const auto& [key, value] : values) {
            const YamlNode* old = ownValue(mapping, key);
            if (old == nullptr) {
                added += key + ": " + value + (mapping.flow ? ", " : "\n" + indentAt(mapping));
                continue;
            }
            if (old->kind != YamlNode::Kind::Scalar || old->start == old->end)
                return fail("line " + std::to_string(old->line) + ": " + key + " has no value to replace");
            edits_.push_back({old->start, old->end - old->start, value});
        }
        if (!added.empty()) edits_.push_back({insertionPoint(mapping), 0, added});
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

    // Just inside a flow mapping's brace, or at a block mapping's first key.
    std::size_t insertionPoint(const YamlNode& mapping) const {
        if (mapping.flow) return document_.find('{', mapping.start) + 1;
        return mapping.items.front()->start;
    }

    // What stands before a block mapping's first key on its line, as blanks.
    std::string indentAt(const YamlNode& mapping) const {
        const std::size_t at = insertionPoint(mapping);
        const std::size_t line = document_.rfind('\n', at == 0 ? 0 : at - 1);
        return std::string(line == std::string::npos ? at : at - line - 1, ' ');
    }

    std::string document_;
    std::vector<Edit> edits_;
};

// The serial of the manifest the tree holds now; 0 without one.
Result<std::uint64_t> replacedSerial(const std::string& tree) {
    const std::string path = tree + "/bootstrap/manifest.yml";
    if (!checkFileExists(path)) return 0;
    return TRY(decodeManifest(TRY(readWholeFile(path)))).Serial.value_or(0);
}

// sig and size for the step's payload in the tree; none when the tree does not hold it.
Result<std::optional<Values>> pinsOf(const UpdateStep& step, const std::string& tree) {
    const std::string file = releaseFileOf(tree, "", step.Src);
    if (!step.IsInstall() || file.empty()) return std::nullopt;
    const UpdateSignature signature(TRY(readWholeFile(file + ".gpg")));
    return Values{{"sig", signature.Suffix().substr(1)}, {"size", std::to_string(std::filesystem::file_size(file))}};
}

Result<std::string> pin(const Options& options) {
    const std::string document = TRY(readWholeFile(options.manifest));
    const Manifest manifest = TRY(decodeManifest(document));
    DecodeBudget budget;
    const YamlTree tree = TRY(YamlTree::parse(document, budget));
    const YamlNode* root = tree.root();
    if (root != nullptr && root->kind != YamlNode::Kind::Mapping) return fail("the top level is not a mapping");

    const std::uint64_t replaced = TRY(replacedSerial(options.tree));
    const std::uint64_t serial = options.serial.value_or(replaced + 1);
    if (serial < replaced)
        return fail("serial " + std::to_string(serial) + " is below the tree's " + std::to_string(replaced) +
                    ": players who have it would refuse this one");
    Values top{{"serial", std::to_string(serial)}};
    if (options.expiresInDays) {
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        const std::string expires = utcTimeText(now + std::chrono::days(*options.expiresInDays));
        if (!parseUtcTime(expires)) return fail("--expires " + std::to_string(*options.expiresInDays) + ": too far");
        top.emplace_back("expires", expires);
    }
    if (root == nullptr || root->items.empty()) {
        std::string head;
        for (const auto& [key, value] : top) head += key + ": " + value + "\n";
        return head + document;
    }
    Edits edits(document);
    TRY(edits.set(*root, top));

    const YamlNode* steps = ownValue(*root, "v1");
    if (steps == nullptr && !manifest.V1.empty()) return fail("v1 comes from a merge; write it in the top mapping");
    std::vector<const YamlNode*> pinned;  // an aliased step is one mapping, edited once
    for (std::size_t i = 0; i < manifest.V1.size(); ++i) {
        const UpdateStep& step = manifest.V1[i];
        const std::optional<Values> pins = TRY(pinsOf(step, options.tree));
        if (!pins && (!step.Sig.empty() || step.Size))
            return fail("step " + std::to_string(i + 1) + " (" + step.Src + "): pinned, but not in the tree");
        if (!pins) {
            if (step.IsInstall())
                std::fprintf(stderr, "zorvik-pin-manifest: step %zu (%s): not in the tree, not pinned\n", i + 1,
                             step.Src.c_str());
            continue;
        }
        const YamlNode* mapping = steps->items[i];
        if (std::ranges::find(pinned, mapping) != pinned.end()) continue;
        pinned.push_back(mapping);
        TRY(edits.set(*mapping, *pins));
    }
    return edits.apply();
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
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        if (name == "--serial" && (options.serial = number<std::uint64_t>(argv[i + 1]))) continue;
        if (name == "--expires" && (options.expiresInDays = number<int>(argv[i + 1]))) continue;
        return std::nullopt;
    }
    if (argc % 2 == 0) return std::nullopt;
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = optionsOf(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: zorvik-pin-manifest MANIFEST TREE [--serial N] [--expires DAYS]\n");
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
