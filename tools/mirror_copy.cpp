#include "mirror_copy.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/file_reader.hpp"
#include "base/file_system.hpp"

namespace zorvik {
namespace {

constexpr std::string_view fileScheme = "file://";

// How much of a file is read at a time.
constexpr std::size_t chunkBytes = 1 << 16;

// The folder of a mirror given as one; empty for a mirror served over the web.
std::string mirrorFolder(std::string_view mirror) {
    if (mirror.starts_with(fileScheme)) return std::string(mirror.substr(fileScheme.size()));
    return mirror.find("://") == std::string_view::npos ? std::string(mirror) : "";
}

std::string below(std::string_view base, const std::string& path) {
    return std::string(base) + (base.ends_with('/') ? "" : "/") + path;
}

std::unexpected<Error> missing(const std::string& path, const std::string& why) {
    return fail("missing: " + path + " (" + why + ")");
}

// The tree's file, read alongside a copy's bytes as they come, so that neither is held whole.
class Comparison {
public:
    explicit Comparison(FileReader original) : original_(std::move(original)), buffer_(chunkBytes) {}

    // False once the copy has differed or the tree's file failed to read.
    bool wantsMore() const { return same_ && *same_; }

    void take(std::string_view bytes) {
        while (!bytes.empty() && wantsMore()) {
            const Result<std::size_t> count = original_.read(buffer_.data(), std::min(bytes.size(), buffer_.size()));
            if (!count) {
                same_ = std::unexpected(count.error());
                return;
            }
            same_ = *count > 0 && bytes.starts_with(std::string_view(buffer_.data(), *count));
            bytes.remove_prefix(*count);
        }
    }

    // Whether the copy, now ended, held exactly the tree's bytes; the tree file's read failure.
    Result<bool> same() {
        if (!wantsMore()) return same_;
        return TRY(original_.read(buffer_.data(), 1)) == 0;
    }

private:
    FileReader original_;
    std::vector<char> buffer_;
    Result<bool> same_ = true;
};

// Takes the body of a 200 answer into the comparison, and nothing of any other.
class CopyReceiver final : public BodyReceiver {
public:
    explicit CopyReceiver(Comparison& comparison) : comparison_(comparison) {}

    long status() const { return status_; }

    void begin(const BodyStart& start) override { status_ = start.status; }

    Next receive(std::string_view bytes) override {
        if (status_ == 200) comparison_.take(bytes);
        return status_ == 200 && comparison_.wantsMore() ? Next::Continue : Next::Stop;
    }

private:
    Comparison& comparison_;
    long status_ = 0;
};

Result<> readCopy(const std::string& folder, const std::string& path, Comparison& comparison) {
    const std::string file = below(folder, path);
    if (!checkFileExists(file)) return missing(path, "no such file");
    FileReader copy = TRY(FileReader::open(file));
    std::vector<char> buffer(chunkBytes);
    while (comparison.wantsMore()) {
        const std::size_t count = TRY(copy.read(buffer.data(), buffer.size()));
        if (count == 0) break;
        comparison.take({buffer.data(), count});
    }
    return {};
}

Result<> fetchCopy(const std::string& base, const std::string& path, Comparison& comparison, UpdateClient& client) {
    CopyReceiver receiver(comparison);
    TRY(client.get(below(base, path), receiver));
    if (receiver.status() != 200) return missing(path, "status " + std::to_string(receiver.status()));
    return {};
}

}  // namespace

Result<> checkMirrorCopy(const std::string& mirror, const std::string& tree, const std::string& path,
                         UpdateClient& client) {
    Comparison comparison(TRY(FileReader::open(below(tree, path))));
    const std::string folder = mirrorFolder(mirror);
    if (folder.empty()) TRY(fetchCopy(mirror, path, comparison, client));
    else TRY(readCopy(folder, path, comparison));
    if (!TRY(comparison.same())) return fail("differs from the tree: " + path);
    return {};
}

}  // namespace zorvik
