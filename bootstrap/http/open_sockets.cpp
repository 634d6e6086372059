/*
 * Keeps the list of socket numbers a client has open, and finds one again by the two ends of its
 * connection. The ends are not stored: a lookup asks the system for both ends of each listed
 * socket until one matches.
 */
#include "http/open_sockets.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "http/close_on_exec_socket.hpp"

namespace zorvik {
namespace {

// One end of a connected socket, its own (getsockname) or its peer's (getpeername), as
// "address port"; empty if there is none.
std::string endOf(int socket, int (*name)(int, sockaddr*, socklen_t*)) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (name(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    char text[INET6_ADDRSTRLEN] = "";
    int port = 0;
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    } else {
        return {};
    }
    return std::string(text) + " " + std::to_string(port);
}

}  // namespace

int OpenSockets::open(int family, int type, int protocol) {
    const int socket = closeOnExecSocket(family, type, protocol);
    if (socket < 0) return socket;
    sockets_.push_back(socket);
    return socket;
}

int OpenSockets::close(int socket) {
    // Forgotten before the close, since the system may give the number to a new file right after
    // it.
    std::erase(sockets_, socket);
    return ::close(socket);
}

bool OpenSockets::holdsUnreadBytes(const std::string& local, const std::string& remote) {
    const auto connection = std::find_if(sockets_.begin(), sockets_.end(), [&](int socket) {
        return endOf(socket, ::getsockname) == local && endOf(socket, ::getpeername) == remote;
    });
    if (connection == sockets_.end()) return false;
    pollfd readable{*connection, POLLIN, 0};
    // The zero time-out makes this a look, not a wait. poll also reports a hang-up or error nobody
    // asked for, which counts here too.
    return ::poll(&readable, 1, 0) > 0;
}

}  // namespace zorvik
