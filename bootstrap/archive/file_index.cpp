#include "archive/file_index.hpp"

#include <fmt/core.h>
#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <ranges>
#include <unordered_map>

#include "archive/file_index_format.hpp"
#include "base/text.hpp"

namespace zorvik {

namespace {

constexpr std::uint32_t modeBits = 0777;
constexpr std::string_view hexDigits = "0123456789ABCDEF";

std::unexpected<Error> indexFail(std::string_view what) { return fail(fmt::format("file index: {}", what)); }

std::unexpected<Error> lineFail(std::string_view what, std::size_t line) {
    return fail(fmt::format("file index: {} (line {})", what, line));
}

bool isPlain(unsigned char c) {
    return c > file_index::lastPlainBelow && c < file_index::firstPlainAbove && c != file_index::escapeByte;
}

std::string escaped(std::string_view text) {
    std::string out;
    for (const unsigned char c : text) {
        if (isPlain(c)) {
            out += static_cast<char>(c);
        } else {
            out += file_index::escapeByte;
            out += hexDigits[c >> 4];
            out += hexDigits[c & 0xf];
        }
    }
    return out;
}

// An entry's failure, named by its path as the index writes it, which holds no control byte.
std::unexpected<Error> entryFail(std::string_view what, const IndexEntry& entry) {
    return fail(fmt::format("file index: {}: {}", what, escaped(entry.path)));
}

// The field's bytes, when it is written exactly as escaped() writes them.
std::optional<std::string> unescaped(std::string_view field) {
    if (std::ranges::all_of(field, isPlain)) return std::string(field);
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != file_index::escapeByte) {
            out += field[i];
            continue;
        }
        if (i + 2 >= field.size()) return std::nullopt;
        const std::size_t high = hexDigits.find(field[i + 1]), low = hexDigits.find(field[i + 2]);
        if (high == std::string_view::npos || low == std::string_view::npos) return std::nullopt;
        out += static_cast<char>(high << 4 | low);
        i += 2;
    }
    if (escaped(out) != field) return std::nullopt;
    return out;
}

// Every byte is tested, without a branch for each: a start reads every file's digest.
bool isDigest(std::string_view text) {
    if (text.size() != file_index::digestDigits) return false;
    bool all = true;
    for (const char c : text) all &= (c >= '0' && c <= '9') | (c >= 'a' && c <= 'f');
    return all;
}

// A count as the index writes it: decimal digits without a leading zero, so that one number has
// one text.
std::optional<std::int64_t> countOf(std::string_view text) {
    if (text.size() > 1 && text.front() == '0') return std::nullopt;
    return decimalOf<std::int64_t>(text);
}

std::optional<std::uint32_t> modeOf(std::string_view text) {
    std::uint32_t mode = 0;
    if (text.size() != file_index::modeDigits ||
        !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '7'; }))
        return std::nullopt;
    std::from_chars(text.data(), text.data() + text.size(), mode, 8);
    return mode;
}

// A relative path as cleaning leaves it, where the unpacker places something inside the
// destination: no empty, "." or ".." component.
bool isSafePath(std::string_view path) {
    if (path.empty() || path.contains('\0')) return false;
    for (const auto component : std::views::split(path, '/')) {
        const std::string_view name(component);
        if (name.empty() || name == "." || name == "..") return false;
    }
    return true;
}

// A line's fields, split at each blank: no more than one past a link's line, which tells a line
// with too many, and none kept on the heap, since every line is split.
class Fields {
public:
    explicit Fields(std::string_view line) {
        std::size_t start = 0;
        while (count_ < at_.size()) {
            const std::size_t space = line.find(' ', start);
            at_[count_++] = line.substr(start, space - start);
            if (space == std::string_view::npos) return;
            start = space + 1;
        }
    }

    std::size_t size() const { return count_; }
    std::string_view operator[](std::size_t i) const { return at_[i]; }

private:
    std::array<std::string_view, 9> at_{};
    std::size_t count_ = 0;
};

// Reads the entry lines in order, keeping what each one is checked against.
class EntryReader {
public:
    EntryReader(std::int64_t payloadSize, std::size_t count) : payloadSize_(payloadSize) { types_.reserve(count); }

    // Into the entry given, which a start fills for every line of its index.
    Result<> read(std::string_view line, std::size_t number, IndexEntry& entry) {
        const Fields fields(line);
        TRY(decode(fields, number, entry));
        TRY(checkFrame(entry));
        if (!isSafePath(entry.path)) return entryFail("unsafe path", entry);
        // Paths are compared as the text writes them: escaping is one to one and keeps each '/'.
        const std::string_view written = fields[6];
        if (const size_t slash = written.rfind('/'); slash != std::string_view::npos) {
            const auto found = types_.find(written.substr(0, slash));
            if (found == types_.end() || found->second != IndexEntry::Type::Directory)
                return entryFail("parent not a listed folder", entry);
        }
        if (!types_.emplace(written, entry.type).second) return entryFail("duplicate path", entry);
        return {};
    }

private:
    static Result<> decode(const Fields& fields, std::size_t number, IndexEntry& entry) {
        const auto bad = [number] { return lineFail("bad entry", number); };
        if (fields.size() < 7 || fields[0].size() != 1) return bad();
        entry.type = static_cast<IndexEntry::Type>(fields[0][0]);
        const bool isFile = entry.type == IndexEntry::Type::File;
        const bool isLink = entry.type == IndexEntry::Type::Link;
        if (!isFile && !isLink && entry.type != IndexEntry::Type::Directory) return bad();
        if (fields.size() != (isLink ? 8u : 7u)) return bad();
        const std::optional<std::uint32_t> mode = modeOf(fields[1]);
        const std::optional<std::int64_t> size = countOf(fields[2]);
        const std::optional<std::int64_t> offset = countOf(fields[4]);
        const std::optional<std::int64_t> length = countOf(fields[5]);
        std::optional<std::string> path = unescaped(fields[6]);
        std::optional<std::string> target = isLink ? unescaped(fields[7]) : std::string();
        if (!mode || !size || !offset || !length || !path || !target) return bad();
        if (isFile ? !isDigest(fields[3]) : (fields[3] != file_index::noDigest || *size != 0)) return bad();
        if (isLink && (target->empty() || target->contains('\0'))) return bad();
        entry.mode = *mode;
        entry.size = *size;
        entry.sha256 = isFile ? std::string(fields[3]) : std::string();
        entry.frameOffset = *offset;
        entry.frameLength = *length;
        entry.path = std::move(*path);
        entry.target = std::move(*target);
        return {};
    }

    // Frames follow each other through the payload; members side by side may share one.
    Result<> checkFrame(const IndexEntry& entry) {
        if (entry.frameLength == 0 || entry.frameOffset > payloadSize_ ||
            entry.frameLength > payloadSize_ - entry.frameOffset)
            return entryFail("frame outside payload", entry);
        const bool same = entry.frameOffset == frameOffset_ && entry.frameLength == frameLength_;
        if (!same && entry.frameOffset < frameOffset_ + frameLength_) return entryFail("frame out of order", entry);
        frameOffset_ = entry.frameOffset;
        frameLength_ = entry.frameLength;
        return {};
    }

    std::int64_t payloadSize_;
    std::int64_t frameOffset_ = 0;
    std::int64_t frameLength_ = 0;
    // By the path as written, in the text being read.
    std::unordered_map<std::string_view, IndexEntry::Type> types_;
};

}  // namespace

Result<FileIndex> parseFileIndex(std::string_view text) {
    if (text.size() > file_index::maxSize) return indexFail("too large");
    if (!text.empty() && !text.ends_with('\n')) return indexFail("last line not ended");
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.empty() || lines[0] != file_index::header) return indexFail("unknown format");
    FileIndex index;
    const Fields payload(lines.size() > 1 ? lines[1] : std::string_view());
    const std::optional<std::int64_t> payloadSize =
        payload.size() == 2 && payload[0] == file_index::payloadWord ? countOf(payload[1]) : std::nullopt;
    if (!payloadSize) return lineFail("bad payload size", 2);
    index.payloadSize = *payloadSize;
    EntryReader reader(index.payloadSize, lines.size() - 2);
    index.entries.reserve(lines.size() - 2);
    for (std::size_t i = 2; i < lines.size(); ++i) TRY(reader.read(lines[i], i + 1, index.entries.emplace_back()));
    return index;
}

std::string formatFileIndex(const FileIndex& index) {
    std::string text = fmt::format("{}\n{} {}\n", file_index::header, file_index::payloadWord, index.payloadSize);
    for (const IndexEntry& entry : index.entries) {
        const bool isFile = entry.type == IndexEntry::Type::File;
        text += fmt::format("{} {:03o} {} {} {} {} {}", static_cast<char>(entry.type), entry.mode & modeBits,
                            entry.size, isFile ? std::string_view(entry.sha256) : file_index::noDigest,
                            entry.frameOffset, entry.frameLength, escaped(entry.path));
        if (entry.type == IndexEntry::Type::Link) text += " " + escaped(entry.target);
        text += '\n';
    }
    return text;
}

}  // namespace zorvik
