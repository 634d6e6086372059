// File index reading: whatever it accepts it writes back byte for byte, so no two texts read
// as one index and nothing is read that the format does not allow.
#include <cstddef>

#include "archive/file_index.hpp"
#include "fuzz_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvik;
    const std::string_view text = test::fuzzInput(data, size);
    const Result<FileIndex> index = parseFileIndex(text);
    if (!index) return 0;
    test::fuzzCheck(formatFileIndex(*index) == text, "an index that was read is written back unchanged");
    return 0;
}
