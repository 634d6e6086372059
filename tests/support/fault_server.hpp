#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace zorvik::test {

// The scripted loopback server of fault_server.py (its header lists the paths and their faults),
// started on a free port and stopped by its process id. Over TLS it presents the test servers'
// certificate (Nginx::caFile() signed it), and may hold each handshake back for a while. Its
// file paths serve the files of the root folder (the test's working folder when empty).
class FaultServer {
public:
    enum class Transport { Plain, Tls };

    explicit FaultServer(Transport transport = Transport::Plain,
                         std::chrono::milliseconds handshakeDelay = std::chrono::milliseconds{0},
                         const std::string& root = "");
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" (https over TLS) followed by the path.
    std::string url(const std::string& path) const;

private:
    Transport transport_;
    int port_;
    pid_t pid_;
};

}  // namespace zorvik::test
