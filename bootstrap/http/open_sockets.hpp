#pragma once

#include <string>
#include <vector>

namespace zorvik {

// The sockets of a client's open connections, which the client opens and closes here instead of
// leaving it to libcurl: libcurl opens them without close-on-exec, so commands that the program
// starts would inherit them, and it reuses a kept-alive connection even when bytes that no
// request asked for wait on it, which the next request would take for its response. Used on the
// client's loop thread alone.
class OpenSockets {
public:
    // A new close-on-exec socket, or -1 with errno set.
    int open(int family, int type, int protocol);
    // Closes a socket that open returned; close's result.
    int close(int socket);
    // Whether the connection between these ends ("address port", the address as inet_ntop writes
    // it) has bytes waiting to be read, or its peer's end; false when no open socket has them.
    bool holdsUnreadBytes(const std::string& local, const std::string& remote);

private:
    std::vector<int> sockets_;
};

}  // namespace zorvik
