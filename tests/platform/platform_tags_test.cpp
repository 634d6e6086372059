/*
 * Pins the exact platform string on x86-64 Linux and macOS builds.
 */
#include "platform/platform_tags.hpp"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

TEST(OSArch, NamesTheCompilersTarget) {
#if defined(__linux__) && defined(__x86_64__)
    EXPECT_EQ(OSArch(), "linux_amd64");
#elif defined(__APPLE__) && defined(__x86_64__)
    EXPECT_EQ(OSArch(), "darwin_amd64");
#else
    // Any other target, such as an ARM build, reports skipped, not passed.
    GTEST_SKIP() << "no expectation for this target";
#endif
}

}  // namespace
}  // namespace zorvik
