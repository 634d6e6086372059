#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "http/close_on_exec_socket.hpp"

namespace zorvik {

// The system has no flag that marks a socket as it is made.
int closeOnExecSocket(int family, int type, int protocol) {
    const int socket = ::socket(family, type, protocol);
    if (socket < 0 || fcntl(socket, F_SETFD, FD_CLOEXEC) == 0) return socket;
    const int error = errno;
    ::close(socket);
    errno = error;
    return -1;
}

}  // namespace zorvik
