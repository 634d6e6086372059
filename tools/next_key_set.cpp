// zorvik-next-key-set: writes the next key set of a content-server tree, for zorvik-publish
// rotate to sign.
//
//   zorvik-next-key-set TREE RING THRESHOLD [SERIAL_FLOOR]
//       Writes TREE/bootstrap/keys/N.asc, N the first number from 1 without a set, holding the
//       armored public key ring from the file RING, how many of its keys must sign, and the
//       serial that counts as the newest accepted once a program trusts it. Prints its path.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/file_system.hpp"
#include "base/text.hpp"
#include "update/key_set.hpp"
#include "update/key_set_format.hpp"
#include "update/manifest.hpp"

namespace {

using namespace zorvik;

Result<std::string> writeNextSet(const std::string& tree, const std::string& ringFile, std::string_view threshold,
                                 const char* serialFloor) {
    KeySet set{.number = 1};
    while (checkFileExists(tree + "/" + keySetServerPath(set.number))) ++set.number;
    set.trusted.armoredRing = TRY(readWholeFile(ringFile));
    set.trusted.threshold = decimalOf<int>(threshold).value_or(0);
    if (serialFloor) set.serialFloor = decimalOf<std::uint64_t>(serialFloor).value_or(0);
    const std::string bytes = encodeKeySet(set);
    // Refused here as every program would refuse it.
    TRY(decodeKeySet(bytes, set.trusted.identity));
    const std::string path = tree + "/" + keySetServerPath(set.number);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (error) return fail("mkdir " + path + ": " + error.message());
    TRY(writeFileDurably(path, bytes));
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: zorvik-next-key-set TREE RING THRESHOLD [SERIAL_FLOOR]\n");
        return 2;
    }
    const Result<std::string> written = writeNextSet(argv[1], argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    if (!written) {
        std::fprintf(stderr, "zorvik-next-key-set: %s\n", written.error().text.c_str());
        return 1;
    }
    std::printf("%s\n", written->c_str());
    return 0;
}
