// Checks one detached signature over one file, as the program does for a downloaded payload.
// verify_bench RING IDENTITY SIGNATURE FILE: exit 0 when it verifies, else the failure and 1.
#include <cstdio>
#include <cstdlib>

#include "base/file_system.hpp"
#include "update_signature.hpp"

namespace {

// The file's bytes; a benchmark's fixtures are there, so a failure only ends the run.
std::string readWhole(const char* path) {
    auto bytes = zorvik::readWholeFile(path);
    if (!bytes) {
        std::fprintf(stderr, "%s\n", bytes.error().text.c_str());
        std::exit(1);
    }
    return *bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: verify_bench RING IDENTITY SIGNATURE FILE\n");
        return 2;
    }
    const std::string ring = readWhole(argv[1]);
    const zorvik::UpdateSignature signature(readWhole(argv[3]));
    const auto verified = signature.VerifyFile(argv[4], {ring, argv[2]});
    if (!verified) {
        std::fprintf(stderr, "verify_bench: %s\n", verified.error().text.c_str());
        return 1;
    }
    return 0;
}
