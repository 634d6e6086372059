// Checks one detached signature over one file, as the program does for a downloaded payload.
// verify_bench RING IDENTITY SIGNATURE FILE: exit 0 when it verifies, else the failure and 1.
#include <cstdio>
#include <cstdlib>

#include "fixture_file.hpp"
#include "openpgp/update_signature.hpp"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: verify_bench RING IDENTITY SIGNATURE FILE\n");
        return 2;
    }
    const std::string ring = readFixture(argv[1]);
    const zorvik::UpdateSignature signature(readFixture(argv[3]));
    const auto verified = signature.VerifyFile(argv[4], {ring, argv[2]});
    if (!verified) {
        std::fprintf(stderr, "verify_bench: %s\n", verified.error().text.c_str());
        return 1;
    }
    return 0;
}
