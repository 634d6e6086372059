// The key set's decoding: a file it takes is exactly the one form its encoding writes.
#include <cstddef>

#include "fuzz_target.hpp"
#include "update/key_set.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvik;
    const std::string_view bytes = test::fuzzInput(data, size);
    const Result<KeySet> set = decodeKeySet(bytes, "Maker (Product)");
    if (!set) return 0;
    test::fuzzCheck(encodeKeySet(*set) == bytes, "a decoded key set encodes to the bytes it came from");
    test::fuzzCheck(set->number >= 1 && set->trusted.threshold >= 1, "a key set's number and threshold start at 1");
    return 0;
}
