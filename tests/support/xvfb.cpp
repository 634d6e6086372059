/*
 * Starts a private X server and works on its windows by running command-line X clients. The
 * constructor spawns the server and reads its display number from a pipe; env() turns that number
 * into the setting tool() gives each client. Queries parse what a client prints, while actions
 * check its exit status and throw when it is not 0. The destructor stops the server.
 */
#include "support/xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zorvik::test {
namespace {

constexpr int startTimeoutMs = 10000;
constexpr auto geometryTimeout = std::chrono::seconds(10);
constexpr auto geometryPollInterval = std::chrono::milliseconds(20);
// How far above a dialog's lower edge a click hits its button: past the dialog's margin.
constexpr int dialogButtonRise = 14;

// The number xwininfo prints after "NAME:", or -1 when it prints no such line.
int field(const std::string& info, const std::string& name) {
    // The first match counts, and stoi skips the blanks after the colon: "Depth: 24" gives 24. A
    // line without a number after the colon makes stoi throw.
    const auto at = info.find(name + ":");
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + name.size() + 1));
}

}  // namespace

// -displayfd lets the server take the first free display number and write it to us once it
// accepts clients, so parallel tests never race for a number. Without -noreset the server resets
// whenever its last client leaves, and a client connecting just then is refused.
Xvfb::Xvfb() {
    int ready[2];
    // Close-on-exec keeps the original ends out of the server and of other programs started
    // meanwhile; a stray write end would hide the end of file that the read loop below relies on.
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The write end at a known number, without close-on-exec.
    constexpr int childFd = 3;
    // In the child this may replace the pipe's read end, which the server does not need; the
    // parent's descriptors are untouched.
    posix_spawn_file_actions_adddup2(&actions, ready[1], childFd);
    const std::string fd = std::to_string(childFd);
    const std::string screen = std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24";
    // The array borrows the text of fd and screen, so both strings must outlive the spawn call.
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen",  "0",
                          screen.c_str(), "-nolisten",  "tcp",      "-noreset", nullptr};
    const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With our own write end closed, a server that dies early shows up as end of file instead of a
    // wait for the full timeout.
    close(ready[1]);
    if (rc != 0) {
        close(ready[0]);
        throw std::runtime_error("cannot start Xvfb");
    }
    // Collects the digits up to the newline, so "99\n" gives "99". A timeout, an error or end of
    // file ends the loop too; the time limit applies to each byte, not to the whole number.
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    char c;
    while (poll(&wait, 1, startTimeoutMs) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    // The destructor does not run when a constructor throws, so the process has to be stopped
    // here.
    if (number.empty()) {
        stopProcess(pid_);
        throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":" + number;
}

Xvfb::~Xvfb() { stopProcess(pid_); }

EnvChanges Xvfb::env() const { return {{"DISPLAY", display_}, {"WAYLAND_DISPLAY", std::nullopt}}; }

ProcessResult Xvfb::tool(const std::vector<std::string>& argv) const {
    return runProcess(argv, {.env = env(), .timeoutSeconds = 20});
}

std::vector<std::string> Xvfb::windows(const std::string& name) const {
    // With --sync xdotool waits for a match, and the limit in tool() bounds that wait. The name is
    // taken as a regular expression, so it can match part of a title.
    const ProcessResult search = tool({"xdotool", "search", "--sync", "--onlyvisible", "--name", name});
    std::vector<std::string> ids;
    std::istringstream lines(search.out);
    // One id per line; no output gives an empty list.
    for (std::string id; std::getline(lines, id);) ids.push_back(id);
    return ids;
}

Xvfb::Geometry Xvfb::centred(int width, int height) {
    // A 301 x 200 window gets x = 723 / 2 = 361 and y = 568 / 2 = 284.
    return {(screenWidth - width) / 2, (screenHeight - height) / 2, width, height};
}

Xvfb::Geometry Xvfb::geometry(const std::string& windowId) const {
    // One call supplies all four numbers, so they describe the same moment. Output without these
    // lines gives -1 for each.
    const std::string info = tool({"xwininfo", "-id", windowId}).out;
    return {field(info, "Absolute upper-left X"), field(info, "Absolute upper-left Y"), field(info, "Width"),
            field(info, "Height")};
}

int Xvfb::depth(const std::string& windowId) const { return field(tool({"xwininfo", "-id", windowId}).out, "Depth"); }

Xvfb::Geometry Xvfb::waitForGeometry(const std::string& windowId, const Geometry& want) const {
    // Running out of time is not an error here: the caller must compare the returned geometry with
    // the one it wanted. The steady clock keeps the limit right if the system time changes.
    const auto deadline = std::chrono::steady_clock::now() + geometryTimeout;
    Geometry seen = geometry(windowId);
    while (seen != want && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(geometryPollInterval);
        seen = geometry(windowId);
    }
    return seen;
}

void Xvfb::screenshot(const std::string& path) const {
    if (tool({"import", "-window", "root", path}).status != 0) throw std::runtime_error("no screenshot " + path);
}

void Xvfb::requestClose(const std::string& windowId) const {
    if (tool({buildPath("tests/request_window_close"), windowId}).status != 0)
        throw std::runtime_error("request_window_close failed");
}

void Xvfb::clickDialogButton(const Geometry& dialog) const {
    // The middle of the width, just above the lower edge: a dialog at y = 200 with height 150 is
    // clicked at 200 + 150 - 14 = 336.
    const int x = dialog.x + dialog.width / 2;
    const int y = dialog.y + dialog.height - dialogButtonRise;
    if (tool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}).status != 0)
        throw std::runtime_error("xdotool click failed");
}

void Xvfb::setResources(const std::string& resources) const {
    // The format 8s tells xprop to store the value as a string of 8-bit characters.
    if (tool({"xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER", resources}).status != 0)
        throw std::runtime_error("xprop could not set the resources");
}

std::ostream& operator<<(std::ostream& out, const Xvfb::Geometry& geometry) {
    return out << geometry.width << "x" << geometry.height << "+" << geometry.x << "+" << geometry.y;
}

}  // namespace zorvik::test
