// Checks one detached signature over one file, as the program does for a downloaded payload.
// verify_bench RING IDENTITY SIGNATURE FILE: exit 0 when it verifies, else the failure and 1.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "update_signature.hpp"

namespace {

std::string readWhole(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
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
