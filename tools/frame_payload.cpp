// zorvik-frame-payload: re-encodes a tar.zst payload as a sequence of Zstandard frames, each
// holding whole members, and writes its file index, so that an update can fetch and decode only
// the frames of what changed. Any Zstandard decoder reads the frames as one stream: the payload
// unpacks as before.
//
//   zorvik-frame-payload [--level N] [--threads N] IN OUT
//       Writes OUT, the members of IN in their order: a member of groupBytes or more of tar
//       stream alone in its frame, runs of smaller ones together up to groupBytes, and the
//       end-of-archive blocks last, alone. Then OUT.index. Level N from 1 to 19 (default 12: the
//       levels above need decoders to hold windows beyond what players' programs allow); the
//       frames are compressed by N threads (default: one per core). Refuses, writing nothing, an
//       archive that an index cannot describe as the program unpacks it: a hard link, a device,
//       a path listed twice, a member before its folder or inside a link, a path leaving the
//       destination.
#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <fmt/core.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/file_index.hpp"
#include "archive/zstd_reader.hpp"
#include "base/file_reader.hpp"
#include "base/file_system.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "member_listing.hpp"

namespace {

using namespace zorvik;

// About what a member's change costs an update beside its own frame; larger runs compress a
// little better.
constexpr std::uint64_t groupBytes = 1 << 20;
constexpr int defaultLevel = 12;
constexpr int maxLevel = 19;
constexpr std::size_t chunkBytes = 1 << 17;

struct Options {
    int level = defaultLevel;
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::string in;
    std::string out;
};

// Where each frame but the last ends in the tar stream; the last runs from the final one to the
// stream's end and holds the end-of-archive blocks.
std::vector<std::uint64_t> frameEnds(const MemberListing& listing) {
    std::vector<std::uint64_t> ends;
    std::uint64_t start = 0;
    const auto cut = [&](std::uint64_t at) {
        if (at > start) ends.push_back(at);
        start = at;
    };
    for (std::size_t i = 0; i < listing.members.size(); ++i) {
        const std::uint64_t from = listing.members[i].offset;
        const std::uint64_t to = i + 1 < listing.members.size() ? listing.members[i + 1].offset : listing.end;
        const bool large = to - from >= groupBytes;
        if (large || to - start > groupBytes) cut(from);
        if (large) cut(to);
    }
    cut(listing.end);
    return ends;
}

std::unexpected<Error> zstdFail(std::size_t code) { return fail(std::string("zstd: ") + ZSTD_getErrorName(code)); }

// Compresses the tar stream frame by frame into a file.
class FrameWriter {
public:
    static Result<FrameWriter> open(const Options& options) {
        UniqueFd fd(::open(options.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!fd) return systemFail("open", options.out, errno);
        FrameWriter writer(options.out, std::move(fd));
        if (!writer.context_) return fail("zstd: out of memory");
        for (const auto& [parameter, value] : {std::pair{ZSTD_c_compressionLevel, options.level},
                                               {ZSTD_c_checksumFlag, 1},
                                               {ZSTD_c_nbWorkers, options.threads}}) {
            const std::size_t set = ZSTD_CCtx_setParameter(writer.context_.get(), parameter, value);
            if (ZSTD_isError(set)) return zstdFail(set);
        }
        return writer;
    }

    // One frame of the next length bytes of the stream, or of the rest when none; its length.
    Result<std::uint64_t> write(ByteReader& tar, std::optional<std::uint64_t> length) {
        const std::uint64_t before = written_;
        ZSTD_CCtx_setPledgedSrcSize(context_.get(), length.value_or(ZSTD_CONTENTSIZE_UNKNOWN));
        std::uint64_t left = length.value_or(UINT64_MAX);
        while (left > 0) {
            const std::size_t count = TRY(tar.read(input_.data(), std::min<std::uint64_t>(left, input_.size())));
            if (count == 0) {
                if (length) return unexpectedEof();
                break;
            }
            left -= count;
            TRY(compress({input_.data(), count, 0}, ZSTD_e_continue));
        }
        TRY(compress({nullptr, 0, 0}, ZSTD_e_end));
        return written_ - before;
    }

    Result<> close() {
        if (::close(fd_.release()) != 0) return systemFail("close", path_, errno);
        return {};
    }

    std::uint64_t written() const { return written_; }

private:
    struct FreeContext {
        void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
    };

    FrameWriter(std::string path, UniqueFd fd)
        : path_(std::move(path)),
          fd_(std::move(fd)),
          context_(ZSTD_createCCtx()),
          input_(chunkBytes),
          output_(ZSTD_CStreamOutSize()) {}

    Result<> compress(ZSTD_inBuffer in, ZSTD_EndDirective directive) {
        while (true) {
            ZSTD_outBuffer out{output_.data(), output_.size(), 0};
            const std::size_t left = ZSTD_compressStream2(context_.get(), &out, &in, directive);
            if (ZSTD_isError(left)) return zstdFail(left);
            TRY(writeAll(fd_.get(), {output_.data(), out.pos}, path_));
            written_ += out.pos;
            const bool done = directive == ZSTD_e_end ? left == 0 : in.pos == in.size;
            if (done) return {};
        }
    }

    std::string path_;
    UniqueFd fd_;
    std::unique_ptr<ZSTD_CCtx, FreeContext> context_;
    std::vector<char> input_;
    std::vector<char> output_;
    std::uint64_t written_ = 0;
};

// The payload's tar stream, decoded from the file.
struct TarStream {
    FileReader file;
    ZstdReader tar{file};

    static Result<std::unique_ptr<TarStream>> open(const std::string& path) {
        return std::unique_ptr<TarStream>(new TarStream{TRY(FileReader::open(path))});
    }
};

Result<FileIndex> framePayload(const Options& options) {
    const MemberListing listing = TRY(listMembers(TRY(TarStream::open(options.in))->tar));
    const std::vector<std::uint64_t> ends = frameEnds(listing);
    const std::unique_ptr<TarStream> stream = TRY(TarStream::open(options.in));
    FrameWriter writer = TRY(FrameWriter::open(options));
    FileIndex index;
    std::uint64_t start = 0;
    std::size_t next = 0;  // the first member not yet given its frame
    for (const std::uint64_t end : ends) {
        const std::int64_t offset = static_cast<std::int64_t>(writer.written());
        const std::int64_t length = static_cast<std::int64_t>(TRY(writer.write(stream->tar, end - start)));
        for (; next < listing.members.size() && listing.members[next].offset < end; ++next) {
            IndexEntry entry = listing.members[next].entry;
            entry.frameOffset = offset;
            entry.frameLength = length;
            index.entries.push_back(std::move(entry));
        }
        start = end;
    }
    TRY(writer.write(stream->tar, std::nullopt));
    TRY(writer.close());
    index.payloadSize = static_cast<std::int64_t>(writer.written());
    // The index's own reading holds every rule an index keeps: one that breaks one is refused here.
    TRY(parseFileIndex(formatFileIndex(index)));
    return index;
}

std::optional<int> numberIn(std::string_view text, int highest) {
    const std::optional<int> value = decimalOf<int>(text);
    if (!value || *value < 1 || *value > highest) return std::nullopt;
    return value;
}

std::optional<Options> optionsOf(int argc, char** argv) {
    Options options;
    int i = 1;
    for (; i + 1 < argc && std::string_view(argv[i]).starts_with("--"); i += 2) {
        const std::string_view name = argv[i];
        std::optional<int> value;
        if (name == "--level") value = numberIn(argv[i + 1], maxLevel), options.level = value.value_or(0);
        else if (name == "--threads") value = numberIn(argv[i + 1], 256), options.threads = value.value_or(0);
        if (!value) return std::nullopt;
    }
    if (argc - i != 2) return std::nullopt;
    options.in = argv[i];
    options.out = argv[i + 1];
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = optionsOf(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: zorvik-frame-payload [--level 1-%d] [--threads N] IN OUT\n", maxLevel);
        return 2;
    }
    const std::string indexPath = options->out + ".index";
    Result<FileIndex> index = framePayload(*options);
    const Result<> written = index ? writeFileDurably(indexPath, formatFileIndex(*index)) : Result<>();
    if (!index || !written) {
        std::remove(options->out.c_str());
        std::remove(indexPath.c_str());
        std::fprintf(stderr, "zorvik-frame-payload: %s: %s\n", options->in.c_str(),
                     (index ? written.error() : index.error()).text.c_str());
        return 1;
    }
    return 0;
}
