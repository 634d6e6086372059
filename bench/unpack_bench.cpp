// unpack_bench MODE ARCHIVE DESTINATION: one timed run of the unpacker for bench/unpack.sh.
// MODE: tar, gz, zst (as shipped), gz-inline, zst-inline (decoding on the calling thread, to
// show what the prefetch thread gains), remove (ARCHIVE unused: removes DESTINATION).
#include <cstdio>
#include <string>

#include "archive/gzip_reader.hpp"
#include "archive/remove_tree.hpp"
#include "archive/unpack.hpp"
#include "archive/zstd_reader.hpp"
#include "base/file_reader.hpp"

using namespace zorvik;

namespace {

Result<> unpackGzInline(ByteReader& stream, const std::string& destination) {
    const auto gzip = TRY(GzipReader::open(stream));
    return UnpackTar(*gzip, destination);
}

Result<> unpackZstInline(ByteReader& stream, const std::string& destination) {
    ZstdReader zstd(stream);
    return UnpackTar(zstd, destination);
}

Result<> run(const std::string& mode, const std::string& archive, const std::string& destination) {
    if (mode == "tar") return UnpackFile(UnpackTar, archive, destination);
    if (mode == "gz") return UnpackFile(UnpackTarGz, archive, destination);
    if (mode == "zst") return UnpackFile(UnpackTarZst, archive, destination);
    if (mode == "gz-inline") return UnpackFile(unpackGzInline, archive, destination);
    if (mode == "zst-inline") return UnpackFile(unpackZstInline, archive, destination);
    if (mode == "remove") return removeTree(destination);
    return fail("unknown mode: " + mode);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: unpack_bench MODE ARCHIVE DESTINATION\n");
        return 2;
    }
    const Result<> result = run(argv[1], argv[2], argv[3]);
    if (!result) {
        std::fprintf(stderr, "unpack_bench: %s\n", result.error().text.c_str());
        return 1;
    }
    return 0;
}
