/*
 * Sets close-on-exec as part of creation, so no concurrent fork can come between.
 */
#include <sys/socket.h>

#include "http/close_on_exec_socket.hpp"

namespace zorvik {

int closeOnExecSocket(int family, int type, int protocol) { return ::socket(family, type | SOCK_CLOEXEC, protocol); }

}  // namespace zorvik
