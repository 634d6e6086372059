#pragma once

#include <functional>
#include <string>

namespace zorvik::test {

struct ChildResult {
    std::string text;  // what the job returned, or the exception it threw
    long peakKilobytes = 0;
};

// Whether a child's peak memory says anything about the program as shipped: AddressSanitizer's
// shadow memory and quarantine inflate it many times over.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool peakMemoryIsMeaningful = false;
#elif defined(__has_feature)
inline constexpr bool peakMemoryIsMeaningful = !__has_feature(address_sanitizer);
#else
inline constexpr bool peakMemoryIsMeaningful = true;
#endif

// Runs the job in a forked child process, so that its peak memory, its mounts and its working
// directory are its own.
ChildResult runInChild(const std::function<std::string()>& job);

}  // namespace zorvik::test
