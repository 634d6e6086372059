/*
 * Prints the failure and ends the process without running static destructors or atexit handlers.
 */
#include "app/panic.hpp"

#include <cstdio>
#include <cstdlib>

namespace zorvik {

void panic(const Error& error) {
    std::fprintf(stderr, "%s\n", error.text.c_str());
    std::fflush(stderr);
    std::_Exit(2);
}

}  // namespace zorvik
