#include "support/fault_server.hpp"

#include "support/loopback.hpp"
#include "support/process.hpp"

namespace zorvik::test {

FaultServer::FaultServer() : port_(freeLoopbackPort()) {
    pid_ = startProcess({"python3", sourcePath("tests/support/fault_server.py"), std::to_string(port_)});
    waitForLoopbackPort(port_);
}

FaultServer::~FaultServer() { stopProcess(pid_); }

std::string FaultServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace zorvik::test
