#include "update/manifest.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <new>
#include <set>
#include <string>
#include <utility>

#include "base/quote.hpp"
#include "base/text.hpp"
#include "http/update_url.hpp"
#include "update/manifest_failures.hpp"
#include "update/manifest_format.hpp"
#include "update/mirrors.hpp"
#include "update/utc_time.hpp"
#include "update/yaml_tree.hpp"

namespace zorvik {
namespace {

// Enough to say what went wrong, however many mismatches a document holds.
constexpr std::size_t maxMismatches = 20;

// How much of a document's key or value an error text shows.
constexpr std::size_t maxShownBytes = 40;

// A pinned digest (of a signature, of a file index): SHA3-256 in hex.
constexpr std::size_t digestDigits = 64;

// Which keys given twice in one mapping are mismatches: in a step every one; at the top level
// only those the walk reads, as the others are notes it never looks at; none in a merged
// mapping, whose keys only fill in what the mapping merging it lacks.
enum class RepeatedKeys { Refused, RefusedIfRead, Ignored };

// What a plain boolean (fork, offline, http2) may say: YAML's booleans and the older yes/no/on/off words.
const std::map<std::string, bool, std::less<>> booleanWords = {
    {"true", true}, {"True", true}, {"TRUE", true}, {"false", false}, {"False", false}, {"FALSE", false},
    {"y", true},    {"Y", true},    {"yes", true},  {"Yes", true},    {"YES", true},    {"on", true},
    {"On", true},   {"ON", true},   {"n", false},   {"N", false},     {"no", false},    {"No", false},
    {"NO", false},  {"off", false}, {"Off", false}, {"OFF", false},
};

std::string kindOf(const YamlNode& node) {
    if (node.isNull()) return "null";
    if (node.kind == YamlNode::Kind::Sequence) return "a sequence";
    if (node.kind == YamlNode::Kind::Mapping) return "a mapping";
    return quoted(shortened(node.text, maxShownBytes));
}

bool isMergeKey(const YamlNode& key) { return key.plain && key.text == mergeKey; }

bool isRefusedTwice(const YamlNode& key, RepeatedKeys repeated) {
    if (repeated == RepeatedKeys::RefusedIfRead)
        return key.text == stepsKey || key.text == serialKey || key.text == expiresKey || key.text == offlineKey ||
               key.text == http2Key || key.text == mirrorsKey || isMergeKey(key);
    return repeated == RepeatedKeys::Refused;
}

using Entries = std::vector<std::pair<std::string_view, const YamlNode*>>;

// Walks the document's fixed shape (top mapping, v1, step mappings, their values, and the
// mappings that the top mapping and the steps merge, each once) without descending further, so
// that cyclic aliases and merges cannot loop; collects the mismatches.
class Decoder {
public:
    explicit Decoder(DecodeBudget& budget) : budget_(budget) {}

    Result<Manifest> decode(const YamlNode* root) {
        Manifest manifest;
        if (root == nullptr || root->isNull()) return manifest;
        if (root->kind != YamlNode::Kind::Mapping) {
            TRY(mismatch(*root, "top level", "a mapping"));
        } else {
            for (const auto& [key, value] : TRY(entries(*root, RepeatedKeys::RefusedIfRead))) {
                if (key == stepsKey) TRY(readSteps(*value, manifest.V1));
                else if (key == serialKey) TRY(readSerial(*value, manifest.Serial));
                else if (key == expiresKey) TRY(readTime(*value, manifest.Expires));
                else if (key == offlineKey) TRY(readBoolean(*value, key, manifest.Offline));
                else if (key == http2Key) TRY(readBoolean(*value, key, manifest.Http2));
                else if (key == mirrorsKey) TRY(readMirrors(*value, manifest.Mirrors));
            }
        }
        if (!mismatches_.empty()) return cannotDecode(mismatches_);
        return manifest;
    }

private:
    // A null element is rejected rather than skipped: it is a slip in the document.
    Result<> readSteps(const YamlNode& node, std::vector<UpdateStep>& steps) {
        if (node.isNull()) return {};
        if (node.kind != YamlNode::Kind::Sequence) return mismatch(node, stepsKey, "a sequence");
        for (const YamlNode* element : node.items) {
            TRY(charge(*element));
            if (element->kind != YamlNode::Kind::Mapping) {
                TRY(mismatch(*element, "step", "a mapping"));
                continue;
            }
            TRY(readStep(*element, steps.emplace_back()));
        }
        return {};
    }

    Result<> readStep(const YamlNode& node, UpdateStep& step) {
        const YamlNode* index = nullptr;
        for (const auto& [key, value] : TRY(entries(node, RepeatedKeys::Refused))) {
            if (key == srcKey) TRY(readText(*value, key, step.Src));
            else if (key == dstKey) TRY(readText(*value, key, step.Dst));
            else if (key == commandKey) TRY(readList(*value, key, step.Command));
            else if (key == forkKey) TRY(readBoolean(*value, key, step.Fork));
            else if (key == ifosKey) TRY(readList(*value, key, step.IfOS));
            else if (key == sigKey) TRY(readDigest(*value, key, step.Sig));
            else if (key == sizeKey) TRY(readSize(*value, step.Size));
            else if (key == indexKey) {
                index = value;
                TRY(readDigest(*value, key, step.Index));
            }
        }
        // The index is trusted only through the payload's pinned signature, which the unpinned
        // payload of a full download would lack.
        if (!step.Index.empty() && step.Sig.empty()) return mismatch(keyWithout(index->line, indexKey, sigKey));
        return {};
    }

    Result<> readSerial(const YamlNode& node, std::optional<std::uint64_t>& serial) {
        if (node.isNull()) return {};
        serial = plainNumber<std::uint64_t>(node, 1, maxSerial);
        if (!serial) return mismatch(node, serialKey, numberWanted(node, "a positive integer", maxSerial));
        return {};
    }

    Result<> readTime(const YamlNode& node, std::optional<std::chrono::sys_seconds>& time) {
        if (node.isNull()) return {};
        time = node.kind == YamlNode::Kind::Scalar ? parseUtcTime(node.text) : std::nullopt;
        if (!time) return mismatch(node, expiresKey, "a UTC time such as 2027-01-31T00:00:00Z");
        return {};
    }

    // Stored in lower case, the case of the digest suffix it is compared with.
    Result<> readDigest(const YamlNode& node, std::string_view key, std::string& digest) {
        if (node.isNull()) return {};
        const bool hex = node.kind == YamlNode::Kind::Scalar && node.text.size() == digestDigits &&
                         std::ranges::all_of(node.text, [](unsigned char c) { return std::isxdigit(c) != 0; });
        if (!hex) return mismatch(node, key, "64 hex digits");
        digest.clear();
        for (const unsigned char c : node.text) digest += static_cast<char>(std::tolower(c));
        return {};
    }

    // No download may be longer than the body limit, and a size within it leaves room to ask for
    // one byte more.
    Result<> readSize(const YamlNode& node, std::optional<std::int64_t>& size) {
        if (node.isNull()) return {};
        size = plainNumber<std::int64_t>(node, 0, maxBodyBytes);
        if (!size) return mismatch(node, sizeKey, numberWanted(node, "a byte count", maxBodyBytes));
        return {};
    }

    // A plain decimal without sign or leading zeros (which YAML 1.1 reads as octal) from lowest
    // to highest.
    template <typename Number>
    static std::optional<Number> plainNumber(const YamlNode& node, Number lowest, Number highest) {
        const std::string& text = node.text;
        if (node.kind != YamlNode::Kind::Scalar || !node.plain || (text.starts_with('0') && text.size() > 1))
            return std::nullopt;
        const std::optional<Number> number = decimalOf<Number>(text);
        if (!number || *number < lowest || *number > highest) return std::nullopt;
        return number;
    }

    // What a number's mismatch asks for; a quoted number is a string in YAML, whatever it holds.
    template <typename Number>
    static std::string numberWanted(const YamlNode& node, std::string_view what, Number highest) {
        return fmt::format("{} up to {}{}", what, highest,
                           node.kind == YamlNode::Kind::Scalar && !node.plain ? ", without quotes or tag" : "");
    }

    // Any scalar is taken as its literal text; null leaves the text empty.
    Result<> readText(const YamlNode& node, std::string_view what, std::string& text) {
        if (node.isNull()) return {};
        if (node.kind != YamlNode::Kind::Scalar) return mismatch(node, what, "a scalar");
        text = node.text;
        return {};
    }

    Result<> readList(const YamlNode& node, std::string_view key, std::vector<std::string>& list) {
        if (node.isNull()) return {};
        if (node.kind != YamlNode::Kind::Sequence) return mismatch(node, key, "a sequence");
        const std::string what = fmt::format("{} element", key);
        for (const YamlNode* element : node.items) {
            TRY(charge(*element));
            TRY(readText(*element, what, list.emplace_back()));
        }
        return {};
    }

    // Each element is checked: a mirror that is not one would only fail the steps it serves.
    Result<> readMirrors(const YamlNode& node, std::vector<std::string>& mirrors) {
        TRY(readList(node, mirrorsKey, mirrors));
        const std::string what = fmt::format("{} element", mirrorsKey);
        for (std::size_t i = 0; i < mirrors.size(); ++i) {
            const YamlNode& element = *node.items[i];
            if (element.kind == YamlNode::Kind::Scalar && !isMirrorBase(mirrors[i]))
                TRY(mismatch(element, what, "an https URL without query or fragment"));
        }
        return {};
    }

    Result<> readBoolean(const YamlNode& node, std::string_view key, bool& value) {
        if (node.isNull()) return {};
        const auto word = node.plain ? booleanWords.find(node.text) : booleanWords.end();
        if (word == booleanWords.end()) return mismatch(node, key, "a boolean");
        value = word->second;
        return {};
    }

    // The mapping's entries under scalar keys: its own in document order, then those its merge
    // key brings in, each key once. As in YAML 1.1, a merge key names a mapping or a sequence of
    // mappings, each with its own merges, whose keys count only where the mapping and the
    // earlier merged ones lack them. A mapping is merged at most once, so merges cannot loop.
    // Within one mapping only a key's first value counts, and a key given twice is a mismatch if
    // `repeated` refuses it. Other keys name no field and are left out.
    Result<Entries> entries(const YamlNode& mapping, RepeatedKeys repeated) {
        Entries found;
        std::set<std::string_view> seen;
        std::set<const YamlNode*> added;
        std::vector<const YamlNode*> pending{&mapping};  // the next mapping to add at the back
        while (!pending.empty()) {
            const YamlNode& next = *pending.back();
            pending.pop_back();
            if (!added.insert(&next).second) continue;
            const RepeatedKeys rule = &next == &mapping ? repeated : RepeatedKeys::Ignored;
            const YamlNode* merge = TRY(addOwnEntries(next, rule, found, seen));
            if (merge != nullptr) TRY(queueMerged(*merge, pending));
        }
        return found;
    }

    // Adds the mapping's entries under keys not seen yet; gives its merge key's value, or nullptr.
    Result<const YamlNode*> addOwnEntries(const YamlNode& mapping, RepeatedKeys repeated, Entries& found,
                                          std::set<std::string_view>& seen) {
        const YamlNode* merge = nullptr;
        for (std::size_t i = 0; i + 1 < mapping.items.size(); i += 2) {
            const YamlNode& key = *mapping.items[i];
            const YamlNode* value = mapping.items[i + 1];
            TRY(charge(key));
            TRY(charge(*value));
            if (key.kind != YamlNode::Kind::Scalar || key.isNull()) continue;
            if (isMergeKey(key) && merge == nullptr) merge = value;
            else if (!isMergeKey(key) && seen.insert(key.text).second) found.emplace_back(key.text, value);
            else if (isRefusedTwice(key, repeated))
                TRY(mismatch(keyGivenTwice(key.line, escapedControls(shortened(key.text, maxShownBytes)))));
        }
        return merge;
    }

    // Queues the mappings a merge key names so that the first of them is added next.
    Result<> queueMerged(const YamlNode& merge, std::vector<const YamlNode*>& pending) {
        if (merge.kind == YamlNode::Kind::Mapping) {
            pending.push_back(&merge);
            return {};
        }
        if (merge.kind != YamlNode::Kind::Sequence)
            return mismatch(merge, "merge", "a mapping or a sequence of mappings");
        const std::size_t queued = pending.size();
        for (const YamlNode* element : merge.items) {
            TRY(charge(*element));
            if (element->kind == YamlNode::Kind::Mapping) pending.push_back(element);
            else TRY(mismatch(*element, "merge element", "a mapping"));
        }
        std::reverse(pending.begin() + queued, pending.end());
        return {};
    }

    Result<> mismatch(const YamlNode& node, std::string_view what, std::string_view want) {
        return mismatch(wrongKind(node.line, what, kindOf(node), want));
    }

    // Collects a mismatch; one more than the error lists ends the decoding.
    Result<> mismatch(std::string text) {
        TRY(budget_.charge(text.size()));
        if (mismatches_.size() < maxMismatches) {
            mismatches_.push_back(std::move(text));
            return {};
        }
        mismatches_.emplace_back(moreMismatches);
        return cannotDecode(mismatches_);
    }

    // Counts every key and value the walk visits, aliases once per use.
    Result<> charge(const YamlNode& node) {
        return budget_.charge(sizeof(std::string) + (node.kind == YamlNode::Kind::Scalar ? node.text.size() : 0));
    }

    DecodeBudget& budget_;
    std::vector<std::string> mismatches_;
};

}  // namespace

Result<Manifest> decodeManifest(std::string_view document) {
    try {
        DecodeBudget budget;
        const YamlTree tree = TRY(YamlTree::parse(document, budget));
        return Decoder(budget).decode(tree.root());
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    } catch (const std::exception& error) {
        return cannotDecode(error.what());
    }
}

}  // namespace zorvik
