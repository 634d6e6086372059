#include "update/yaml_tree.hpp"

#include <yaml.h>

#include <algorithm>
#include <map>
#include <utility>

#include "update/manifest_failures.hpp"

namespace zorvik {
namespace {

// libyaml's parser over the document, released on every path out.
class Parser {
public:
    explicit Parser(std::string_view document) : ready_(yaml_parser_initialize(&parser_) != 0) {
        if (ready_)
            yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(document.data()),
                                         document.size());
    }
    ~Parser() {
        if (ready_) yaml_parser_delete(&parser_);
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    bool ready() const { return ready_; }
    yaml_parser_t& get() { return parser_; }

private:
    yaml_parser_t parser_;
    bool ready_;
};

// Byte offsets of libyaml's marks, whose index counts characters from after a leading
// byte-order mark. The marks come nearly in document order, so one cursor walks the text.
class ByteOffsets {
public:
    explicit ByteOffsets(std::string_view document)
        : document_(document), first_(document.starts_with("\xEF\xBB\xBF") ? 3 : 0), byte_(first_) {}

    std::size_t of(const yaml_mark_t& mark) {
        for (; index_ < mark.index && byte_ < document_.size(); ++index_) byte_ += widthAt(byte_);
        for (; index_ > mark.index; --index_) do
                --byte_;
            while (byte_ > first_ && (static_cast<unsigned char>(document_[byte_]) & 0xC0) == 0x80);
        return byte_;
    }

private:
    // The length of the UTF-8 sequence starting there; libyaml refuses invalid ones.
    std::size_t widthAt(std::size_t at) const {
        const auto lead = static_cast<unsigned char>(document_[at]);
        return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    }

    std::string_view document_;
    std::size_t first_;
    std::size_t byte_;
    std::size_t index_ = 0;
};

// One parser event, released on every path out.
struct Event {
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event() { yaml_event_delete(&event); }

    yaml_event_t event{};
};

std::size_t lineOf(const yaml_mark_t& mark) { return mark.line + 1; }

// libyaml's own text for the failure, with the line where it was found. The reader, which
// rejects bad encodings, gives a byte offset instead of a line.
std::unexpected<Error> syntaxError(const yaml_parser_t& parser, std::string_view document) {
    if (parser.error == YAML_MEMORY_ERROR) return outOfMemory();
    if (parser.error == YAML_READER_ERROR) {
        const std::string_view before = document.substr(0, std::min(parser.problem_offset, document.size()));
        return malformed(1 + std::ranges::count(before, '\n'), parser.problem);
    }
    if (parser.context == nullptr) return malformed(lineOf(parser.problem_mark), parser.problem);
    return malformed(lineOf(parser.problem_mark), parser.problem, parser.context, lineOf(parser.context_mark));
}

std::string_view textOf(const yaml_char_t* text, std::size_t length) {
    return {reinterpret_cast<const char*>(text), length};
}

std::string_view textOf(const yaml_char_t* text) {
    return text == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(text));
}

}  // namespace

bool YamlNode::isNull() const {
    return kind == Kind::Scalar && plain &&
           (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL");
}

// Builds the tree from the parser's events, charging every node, anchor and reference.
class YamlTree::Builder {
public:
    Builder(DecodeBudget& budget, std::string_view document) : budget_(budget), offsets_(document) {}

    Result<> add(const yaml_event_t& event) {
        const yaml_mark_t& mark = event.start_mark;
        // Flow content must stand right of the block collection holding it; libyaml does not check.
        if (flowDepth_ > 0 && !blockColumns_.empty() && mark.column <= blockColumns_.back())
            return flowNotIndented(lineOf(mark));
        switch (event.type) {
            case YAML_DOCUMENT_START_EVENT:
                if (++documents_ > 1) return secondDocument(lineOf(mark));
                return {};
            case YAML_SCALAR_EVENT:
                return addScalar(event);
            case YAML_SEQUENCE_START_EVENT: {
                const auto& sequence = event.data.sequence_start;
                return open(YamlNode::Kind::Sequence, event, sequence.anchor, sequence.tag,
                            sequence.style == YAML_FLOW_SEQUENCE_STYLE);
            }
            case YAML_MAPPING_START_EVENT: {
                const auto& mapping = event.data.mapping_start;
                return open(YamlNode::Kind::Mapping, event, mapping.anchor, mapping.tag,
                            mapping.style == YAML_FLOW_MAPPING_STYLE);
            }
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT:
                close();
                return {};
            case YAML_ALIAS_EVENT:
                return addAlias(event);
            default:
                return {};
        }
    }

    YamlTree take() { return std::move(tree_); }

private:
    Result<> addScalar(const yaml_event_t& event) {
        const auto& scalar = event.data.scalar;
        TRY(budget_.charge(scalar.length));
        YamlNode* node = TRY(newNode(YamlNode::Kind::Scalar, event.start_mark, scalar.anchor));
        node->text = textOf(scalar.value, scalar.length);
        node->plain = scalar.style == YAML_PLAIN_SCALAR_STYLE && scalar.tag == nullptr;
        node->end = offsets_.of(event.end_mark);
        return {};
    }

    Result<> addAlias(const yaml_event_t& event) {
        const auto anchor = anchors_.find(textOf(event.data.alias.anchor));
        if (anchor == anchors_.end()) return undefinedAlias(lineOf(event.start_mark));
        return attach(anchor->second);
    }

    Result<> open(YamlNode::Kind kind, const yaml_event_t& event, const yaml_char_t* anchor, const yaml_char_t* tag,
                  bool flow) {
        YamlNode* node = TRY(newNode(kind, event.start_mark, anchor));
        node->flow = flow;
        if (flow) ++flowDepth_;
        else blockColumns_.push_back(blockColumn(event, anchor != nullptr || tag != nullptr));
        open_.push_back(node);
        return {};
    }

    // The column of a block collection's first key or "-", taken before the collection opens.
    // An anchored or tagged collection starts at its anchor or tag, so its end mark is taken,
    // which is at that key or "-", or just past the "-" of a sequence at its mapping's own
    // column. Such a sequence cannot be told from one indented a column more; the mapping's
    // column is taken, refusing no valid document.
    std::size_t blockColumn(const yaml_event_t& event, bool hasProperties) const {
        if (!hasProperties) return event.start_mark.column;
        const std::size_t column = event.end_mark.column;
        const bool inMapping = !open_.empty() && open_.back()->kind == YamlNode::Kind::Mapping;
        if (event.type == YAML_SEQUENCE_START_EVENT && inMapping && blockColumns_.back() + 1 == column)
            return column - 1;
        return column;
    }

    // Flow collections hold no block ones, so the innermost open collection is a flow one
    // exactly while the flow depth is above zero.
    void close() {
        open_.pop_back();
        if (flowDepth_ > 0) --flowDepth_;
        else blockColumns_.pop_back();
    }

    // The anchor is known from the node's start, so the node's own content may name it.
    Result<YamlNode*> newNode(YamlNode::Kind kind, const yaml_mark_t& mark, const yaml_char_t* anchor) {
        const std::string_view name = textOf(anchor);
        TRY(budget_.charge(sizeof(YamlNode) + name.size()));
        YamlNode& node = tree_.nodes_.emplace_back();
        node.kind = kind;
        node.line = lineOf(mark);
        node.start = offsets_.of(mark);
        if (anchor != nullptr) anchors_.insert_or_assign(std::string(name), &node);
        TRY(attach(&node));
        return &node;
    }

    Result<> attach(const YamlNode* node) {
        TRY(budget_.charge(sizeof node));
        if (open_.empty()) tree_.root_ = node;
        else open_.back()->items.push_back(node);
        return {};
    }

    DecodeBudget& budget_;
    ByteOffsets offsets_;
    YamlTree tree_;
    std::vector<YamlNode*> open_;
    std::vector<std::size_t> blockColumns_;
    std::size_t flowDepth_ = 0;
    std::map<std::string, const YamlNode*, std::less<>> anchors_;
    int documents_ = 0;
};

Result<YamlTree> YamlTree::parse(std::string_view document, DecodeBudget& budget) {
    Parser parser(document);
    if (!parser.ready()) return outOfMemory();
    Builder builder(budget, document);
    for (;;) {
        Event next;
        if (!yaml_parser_parse(&parser.get(), &next.event)) return syntaxError(parser.get(), document);
        TRY(builder.add(next.event));
        if (next.event.type == YAML_STREAM_END_EVENT) return builder.take();
    }
}

}  // namespace zorvik
