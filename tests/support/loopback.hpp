#pragma once

namespace zorvik::test {

// Waits until something accepts TCP connections on 127.0.0.1:port; throws after the time-out.
void waitForLoopbackPort(int port, double timeoutSeconds = 10);

}  // namespace zorvik::test
