#pragma once

#include <sys/types.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace zorvik::test {

// Debian's Xvfb on a display number it picks itself (screenWidth x screenHeight, 24 bits, no
// TCP, no reset), stopped by its process id. Clients reach it through env().
class Xvfb {
public:
    static constexpr int screenWidth = 1024;
    static constexpr int screenHeight = 768;

    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // DISPLAY set to this server, no Wayland display.
    EnvChanges env() const;

    // Where a window is on the screen, and its size.
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Geometry&) const = default;
    };
    // A window of this size in the middle of the screen, rounded down as toolkits centre it.
    static Geometry centred(int width, int height);

    // Runs an X client (xdotool, xwininfo, import) against this server.
    ProcessResult tool(const std::vector<std::string>& argv) const;
    // The ids of the visible windows with this name, waiting up to 20 s for the first.
    std::vector<std::string> windows(const std::string& name) const;
    Geometry geometry(const std::string& windowId) const;
    // The bits per pixel of a window.
    int depth(const std::string& windowId) const;
    // Waits up to 10 s for a window to take a geometry, as one that is resized and moved after it
    // maps does at last; returns the last geometry seen.
    Geometry waitForGeometry(const std::string& windowId, const Geometry& want) const;
    // Saves the whole screen as a PNG.
    void screenshot(const std::string& path) const;
    // Asks the window to close as a window manager does (request_window_close).
    void requestClose(const std::string& windowId) const;
    // A left click on the button centred at the bottom of a dialog, such as its OK.
    void clickDialogButton(const Geometry& dialog) const;
    // Replaces the server's resource database (such as "Xft.dpi:\t192\n"), which clients read
    // when they connect.
    void setResources(const std::string& resources) const;

private:
    std::string display_;
    pid_t pid_ = -1;
};

// "WIDTHxHEIGHT+X+Y", as X clients write a geometry.
std::ostream& operator<<(std::ostream& out, const Xvfb::Geometry& geometry);

}  // namespace zorvik::test
