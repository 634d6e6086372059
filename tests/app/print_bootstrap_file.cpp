// Prints the executable path the program fixed at start, for the entry tests.
#include <cstdio>

#include "env.hpp"

int main() { std::puts(zorvik::bootstrapFile.c_str()); }
