// Manifest decoding, the whole decoder: the steps it gives stay within its memory bound.
#include <cstddef>

#include "fuzz_target.hpp"
#include "update/manifest.hpp"

namespace {

// The decoder's bound on what a document decodes to.
constexpr std::size_t maxDecodedBytes = 16 << 20;

std::size_t textBytes(const zorvik::UpdateStep& step) {
    std::size_t bytes = step.Src.size() + step.Dst.size();
    for (const std::string& part : step.Command) bytes += part.size();
    for (const std::string& tag : step.IfOS) bytes += tag.size();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvik;
    const Result<Manifest> manifest = decodeManifest(test::fuzzInput(data, size));
    if (!manifest) return 0;
    std::size_t decoded = 0;
    for (const UpdateStep& step : manifest->V1) decoded += textBytes(step);
    test::fuzzCheck(decoded <= maxDecodedBytes, "a decoded manifest's texts stay within the decoding's bound");
    return 0;
}
