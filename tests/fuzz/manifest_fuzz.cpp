// Manifest decoding, the whole decoder: every decoded step must exist.
#include <algorithm>

#include "fuzz_target.hpp"
#include "update/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvik;
    const Result<Manifest> manifest = decodeManifest(test::fuzzInput(data, size));
    if (manifest)
        test::fuzzCheck(std::ranges::all_of(manifest->V1, [](const auto& step) { return step != nullptr; }),
                        "a decoded manifest holds no null step");
    return 0;
}
