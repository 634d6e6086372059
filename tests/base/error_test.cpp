// The lower-case form of the system's messages inside failure texts.
#include "base/error.hpp"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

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
