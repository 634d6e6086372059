#pragma once

#include <sys/types.h>

#include <string>

#include "support/process.hpp"

namespace zorvik::test {

// Debian's Xvfb on a display number it picks itself (1024 x 768, 24 bits, no TCP, no reset), stopped by
// its process id. Clients reach it through env().
class Xvfb {
public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N"
    const std::string& display() const { return display_; }
    // DISPLAY set to this server, no Wayland display.
    EnvChanges env() const;

private:
    std::string display_;
    pid_t pid_ = -1;
};

}  // namespace zorvik::test
