#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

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

    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0, depth = 0;
    };
    // Runs an X client (xdotool, xwininfo, import) against this server.
    ProcessResult tool(const std::vector<std::string>& argv) const;
    // The ids of the visible windows with this name, waiting up to 20 s for the first.
    std::vector<std::string> windows(const std::string& name) const;
    // Where a window is on the screen, and its size.
    Geometry geometry(const std::string& windowId) const;
    // Saves the whole screen as a PNG.
    void screenshot(const std::string& path) const;
    // A left click at a point of the screen.
    void click(int x, int y) const;
    // Replaces the server's resource database (such as "Xft.dpi:\t192\n"), which clients read
    // when they connect.
    void setResources(const std::string& resources) const;

private:
    std::string display_;
    pid_t pid_ = -1;
};

}  // namespace zorvik::test
