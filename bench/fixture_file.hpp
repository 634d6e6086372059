#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/file_system.hpp"

// A fixture file's bytes. The harness made the fixtures, so a failure only ends the run.
inline std::string readFixture(const char* path) {
    auto bytes = zorvik::readWholeFile(path);
    if (!bytes) {
        std::fprintf(stderr, "%s\n", bytes.error().text.c_str());
        std::exit(1);
    }
    return *bytes;
}
