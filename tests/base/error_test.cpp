#include "base/error.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace zorvik {
namespace {

// The program words system failures itself; on Linux its words must be the C library's own
// descriptions, first letter lowered, for every error number the library knows.
TEST(Error, SystemReasonsReadAsTheLinuxDescriptions) {
    for (int errnum = 1; errnum < 200; ++errnum) {
        const char* description = strerrordesc_np(errnum);
        if (!description) continue;
        SCOPED_TRACE(errnum);
        EXPECT_EQ(systemReason(errnum), lowerFirst(description));
    }
}

}  // namespace
}  // namespace zorvik
