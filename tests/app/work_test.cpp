#include "app/work.hpp"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

TEST(UserMessage, ChoosesByTheFailuresClassAlone) {
    struct Case {
        const char* name;
        Error error;
        const char* want;
    };
    const Case cases[] = {
        {"network failure",
         {Error::Kind::Network, "GET https://x: connection refused"},
         "Failed to connect to the Zorvik Client update servers!\n"
         "Check your internet connection or try again later."},
        {"other failure",
         {Error::Kind::Unexpected, "unsupported OS"},
         "Unexpected error:\n\"unsupported OS\"\nNeed help? Join https://chat.example/x and create a "
         "#bug-report-ticket"},
        {"a server that cannot serve now",
         {Error::Kind::Unavailable, "GET https://x.gpg?1: status 503"},
         "Unexpected error:\n\"GET https://x.gpg?1: status 503\"\nNeed help? Join https://chat.example/x and create a "
         "#bug-report-ticket"},
        {"quotes and line feeds inserted unchanged",
         {Error::Kind::Unexpected, "exec: \"a\"\nb"},
         "Unexpected error:\n\"exec: \"a\"\nb\"\nNeed help? Join https://chat.example/x and create a "
         "#bug-report-ticket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(userMessage(c.error, "https://chat.example/x"), c.want);
    }
}

}  // namespace
}  // namespace zorvik
