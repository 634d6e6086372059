// The ctest fixture that makes the standard test keys once per test run.
#include <cstdio>
#include <exception>

#include "support/openpgp_keys.hpp"
#include "support/process.hpp"

int main() {
    try {
        zorvik::test::makeStandardKeys(zorvik::test::buildPath("openpgp-keys"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_openpgp_keys: %s\n", e.what());
        return 1;
    }
    return 0;
}
