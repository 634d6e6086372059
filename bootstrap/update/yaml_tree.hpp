#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "update/decode_budget.hpp"

namespace zorvik {

// One node of a parsed YAML document. An alias is the node it names, so a node may be reached
// many times and a collection may hold itself.
struct YamlNode {
    enum class Kind { Scalar, Sequence, Mapping };

    Kind kind = Kind::Scalar;
    std::string text;                    // a scalar's value
    bool plain = false;                  // a scalar without quotes or tag: only these are nulls or booleans
    std::size_t line = 0;                // where the node starts, counted from 1
    std::size_t start = 0;               // the byte where the node (its anchor or tag, if any) starts
    std::size_t end = 0;                 // a scalar's byte after its last
    bool flow = false;                   // a collection in flow style, within [] or {}
    std::vector<const YamlNode*> items;  // a sequence's elements; a mapping's keys and values, alternating

    // True for a plain scalar that is empty, ~ or null (also Null, NULL).
    bool isNull() const;
};

// The one document of a YAML stream, parsed by libyaml.
class YamlTree {
public:
    // Parses a stream of at most one document. Fails with libyaml's syntax error and its line;
    // with the line of an alias that names no anchor, of flow content not indented beyond the
    // block holding it, or of a second document; when the tree passes the budget; and when
    // memory runs out.
    static Result<YamlTree> parse(std::string_view document, DecodeBudget& budget);

    // The document's root; nullptr for a stream without a document.
    const YamlNode* root() const { return root_; }

private:
    class Builder;

    // One flat store, so that a deeply nested tree is freed without recursion.
    std::deque<YamlNode> nodes_;
    const YamlNode* root_ = nullptr;
};

}  // namespace zorvik
