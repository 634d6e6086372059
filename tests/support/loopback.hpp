#pragma once

#include <netinet/in.h>

namespace zorvik::test {

// 127.0.0.1:port as a socket address; port 0 lets bind pick a free one.
sockaddr_in loopbackAddress(int port);
// Binds a socket to a free port on 127.0.0.1 and returns the port; throws on failure.
int bindToFreeLoopbackPort(int fd);
// Waits until something accepts TCP connections on 127.0.0.1:port; throws after the time-out.
void waitForLoopbackPort(int port, double timeoutSeconds = 10);

}  // namespace zorvik::test
