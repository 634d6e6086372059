/*
 * Runs the Python fault server as a child process for the lifetime of the object. The constructor
 * returns only once the port accepts connections, so callers can send requests at once.
 */
#include "support/fault_server.hpp"

#include "support/loopback.hpp"
#include "support/process.hpp"
#include "support/test_certificates.hpp"

namespace zorvik::test {

FaultServer::FaultServer(Transport transport, std::chrono::milliseconds handshakeDelay, const std::string& root)
    : transport_(transport), port_(freeLoopbackPort()) {
    std::vector<std::string> command{"python3", sourcePath("tests/support/fault_server.py"), std::to_string(port_)};
    if (transport == Transport::Tls) {
        command.push_back(testCertificates().serverCert);
        command.push_back(testCertificates().serverKey);
        // The script takes seconds, so 250 ms becomes "0.250000". Over plain HTTP the delay is not
        // passed at all.
        command.push_back(std::to_string(handshakeDelay.count() / 1000.0));
    }
    pid_ = startProcess(command, {.cwd = root});
    waitForLoopbackPort(port_);
}

FaultServer::~FaultServer() { stopProcess(pid_); }

std::string FaultServer::url(const std::string& path) const {
    return (transport_ == Transport::Tls ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(port_) +
           path;
}

}  // namespace zorvik::test
