#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// The entry of every fuzz target: libFuzzer calls it once per input, and so does the replay of
// the committed inputs in the normal suite.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace zorvik::test {

inline std::string_view fuzzInput(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A promise of the code under test beyond not crashing. A broken one aborts: libFuzzer keeps
// the input as a finding, and its replay fails.
inline void fuzzCheck(bool holds, std::string_view promise) {
    if (holds) return;
    std::fprintf(stderr, "broken promise: %.*s\n", static_cast<int>(promise.size()), promise.data());
    std::abort();
}

}  // namespace zorvik::test
