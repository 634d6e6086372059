// The lower-case form of the system's messages inside failure texts.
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

TEST(LowerFirst, LowersAPlainFirstWordOnly) {
    struct Case {
        const char* text;
        const char* want;
    } const cases[] = {
        {"No such file or directory", "no such file or directory"},
        {"Recv failure: Connection reset by peer", "recv failure: Connection reset by peer"},
        {"SSL certificate problem: certificate has expired", "SSL certificate problem: certificate has expired"},
        {"OpenSSL/3.0.19: error:0A00010B:SSL routines::wrong version number",
         "OpenSSL/3.0.19: error:0A00010B:SSL routines::wrong version number"},
        {"X", "x"},
        {"already lower", "already lower"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(lowerFirst(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace zorvik
