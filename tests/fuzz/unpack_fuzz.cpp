// The unpacker over tar, tar.gz or tar.zst input (chosen by the input's first bytes, as a file's
// ending would) into a scratch destination three folders deep. After each input nothing may
// exist beside the destination or its folders, and the destination, if there, is a directory
// that carries its marker.
#include <filesystem>
#include <string>

#include "archive/unpack.hpp"
#include "fuzz_target.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace zorvik;
namespace fs = std::filesystem;

const std::string& scratch() {
    static const std::string folder = [] {
        const std::string made = test::makeTempDir("fuzz-unpack");
        fs::create_directories(made + "/1/2");
        return made;
    }();
    // Registered after the folder's name, so that it runs before the name is destroyed.
    static const int removal = std::atexit([] { test::removeTree(folder); });
    (void)removal;
    return folder;
}

Unpacker unpackerByContent(std::string_view input) {
    if (input.starts_with("\x1f\x8b")) return UnpackTarGz;
    // A Zstandard frame, or a skippable frame (magic 0x184D2A50 to 0x184D2A5F, little-endian).
    if (input.starts_with("\x28\xb5\x2f\xfd") ||
        (input.size() >= 4 && (input[0] & 0xf0) == 0x50 && input.substr(1, 3) == std::string_view("\x2a\x4d\x18", 3)))
        return UnpackTarZst;
    return UnpackTar;
}

bool holdsOnly(const fs::path& folder, const std::string& name) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != name) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = test::fuzzInput(data, size);
    const fs::path root = scratch();
    const fs::path destination = root / "1/2/dest";
    BytesReader stream(input);
    (void)unpackerByContent(input)(stream, destination);
    test::fuzzCheck(holdsOnly(root, "1") && holdsOnly(root / "1", "2") && holdsOnly(root / "1/2", "dest"),
                    "nothing is created outside the destination");
    const bool marked = fs::is_directory(fs::symlink_status(destination / "._bootstrap")) &&
                        fs::is_directory(fs::symlink_status(destination));
    test::fuzzCheck(marked || !fs::exists(fs::symlink_status(destination)),
                    "the destination stays a directory with its marker");
    return 0;
}
