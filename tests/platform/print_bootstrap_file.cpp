// Prints the executable path the program takes at start, for the entry tests.
#include <cstdio>

#include "platform/env.hpp"

int main() {
    const auto path = zorvik::executablePath();
    std::puts(path ? path->c_str() : path.error().text.c_str());
}
