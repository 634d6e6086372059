#include "update/manifest.hpp"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "base/quote.hpp"

namespace zorvik {
namespace {

// Aliases let a small document name one node many times, and every use is decoded anew; a
// real manifest decodes to a few kilobytes.
constexpr std::size_t maxDecodedBytes = 16 << 20;

// What a plain fork value may say: YAML's booleans and the older yes/no/on/off words.
const std::map<std::string, bool, std::less<>> forkWords = {
    {"true", true}, {"True", true}, {"TRUE", true}, {"false", false}, {"False", false}, {"FALSE", false},
    {"y", true},    {"Y", true},    {"yes", true},  {"Yes", true},    {"YES", true},    {"on", true},
    {"On", true},   {"ON", true},   {"n", false},   {"N", false},     {"no", false},    {"No", false},
    {"NO", false},  {"off", false}, {"Off", false}, {"OFF", false},
};

// yaml-cpp's tag of a plain scalar, the only kind that may be a boolean; quoted ones are text.
constexpr std::string_view plainTag = "?";

std::string kindOf(const YAML::Node& node) {
    switch (node.Type()) {
        case YAML::NodeType::Null:
            return "null";
        case YAML::NodeType::Scalar:
            return quoted(node.Scalar());
        case YAML::NodeType::Sequence:
            return "a sequence";
        case YAML::NodeType::Map:
            return "a mapping";
        default:
            return "undefined";
    }
}

using Entries = std::vector<std::pair<std::string, YAML::Node>>;

// Walks the document's fixed shape (top mapping, v1, step mappings, their values) without
// descending further, so that cyclic aliases cannot loop; collects the mismatches.
class Decoder {
public:
    Result<Manifest> decode(const YAML::Node& root) {
        Manifest manifest;
        if (root.IsNull()) return manifest;
        if (!root.IsMap()) {
            mismatch(root, "top level", "a mapping");
        } else {
            for (const auto& [key, value] : TRY(entries(root)))
                if (key == "v1") TRY(readSteps(value, manifest.V1));
        }
        if (!mismatches_.empty()) return fail(fmt::format("cannot decode manifest: {}", fmt::join(mismatches_, "; ")));
        return manifest;
    }

private:
    // A null element is rejected rather than skipped: it is a slip in the document.
    Result<> readSteps(const YAML::Node& node, std::vector<std::shared_ptr<UpdateStep>>& steps) {
        if (node.IsNull()) return {};
        if (!node.IsSequence()) {
            mismatch(node, "v1", "a sequence");
            return {};
        }
        for (const YAML::Node& element : node) {
            TRY(charge(element));
            if (!element.IsMap()) {
                mismatch(element, "step", "a mapping");
                continue;
            }
            auto step = std::make_shared<UpdateStep>();
            TRY(readStep(element, *step));
            steps.push_back(std::move(step));
        }
        return {};
    }

    Result<> readStep(const YAML::Node& node, UpdateStep& step) {
        for (const auto& [key, value] : TRY(entries(node))) {
            if (key == "src") readText(value, key, step.Src);
            else if (key == "dst") readText(value, key, step.Dst);
            else if (key == "command") TRY(readList(value, key, step.Command));
            else if (key == "fork") readFork(value, step.Fork);
            else if (key == "ifos") TRY(readList(value, key, step.IfOS));
        }
        return {};
    }

    // Any scalar is taken as its literal text; null leaves the text empty.
    void readText(const YAML::Node& node, std::string_view what, std::string& text) {
        if (node.IsScalar()) text = node.Scalar();
        else if (!node.IsNull()) mismatch(node, what, "a scalar");
    }

    Result<> readList(const YAML::Node& node, std::string_view key, std::vector<std::string>& list) {
        if (node.IsNull()) return {};
        if (!node.IsSequence()) {
            mismatch(node, key, "a sequence");
            return {};
        }
        const std::string what = fmt::format("{} element", key);
        for (const YAML::Node& element : node) {
            TRY(charge(element));
            readText(element, what, list.emplace_back());
        }
        return {};
    }

    void readFork(const YAML::Node& node, bool& fork) {
        if (node.IsNull()) return;
        const auto word = node.IsScalar() && node.Tag() == plainTag ? forkWords.find(node.Scalar()) : forkWords.end();
        if (word == forkWords.end()) mismatch(node, "fork", "a boolean");
        else fork = word->second;
    }

    // The mapping's entries under scalar keys, in document order. A key given twice is a
    // mismatch and only its first value counts; other keys name no field and are left out.
    Result<Entries> entries(const YAML::Node& mapping) {
        Entries found;
        std::set<std::string, std::less<>> seen;
        for (const auto& entry : mapping) {
            TRY(charge(entry.second));
            if (!entry.first.IsScalar()) continue;
            const std::string& key = entry.first.Scalar();
            if (seen.insert(key).second) found.emplace_back(key, entry.second);
            else mismatches_.push_back(fmt::format("line {}: key {} given twice", lineOf(entry.first), key));
        }
        return found;
    }

    void mismatch(const YAML::Node& node, std::string_view what, std::string_view want) {
        mismatches_.push_back(fmt::format("line {}: {} is {}, want {}", lineOf(node), what, kindOf(node), want));
    }

    static int lineOf(const YAML::Node& node) { return node.Mark().line + 1; }

    // Counts every value the walk visits, aliases once per use.
    Result<> charge(const YAML::Node& node) {
        decodedBytes_ += sizeof(std::string) + (node.IsScalar() ? node.Scalar().size() : 0);
        if (decodedBytes_ > maxDecodedBytes)
            return fail(fmt::format("manifest too large: decodes to more than {} bytes", maxDecodedBytes));
        return {};
    }

    std::vector<std::string> mismatches_;
    std::size_t decodedBytes_ = 0;
};

}  // namespace

Result<Manifest> decodeManifest(std::string_view document) {
    try {
        return Decoder().decode(YAML::Load(std::string(document)));
    } catch (const YAML::Exception& error) {
        return fail(error.what());
    }
}

}  // namespace zorvik
