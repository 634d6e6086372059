#pragma once

#include <sys/types.h>

#include <string>

namespace zorvik::test {

// The scripted loopback server of fault_server.py (its header lists the paths and their faults),
// started on a free port and stopped by its process id.
class FaultServer {
public:
    FaultServer();
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by the path.
    std::string url(const std::string& path) const;

private:
    int port_;
    pid_t pid_;
};

}  // namespace zorvik::test
