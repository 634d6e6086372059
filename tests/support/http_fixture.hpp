#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "http/update_client.hpp"
#include "support/fault_server.hpp"
#include "support/nginx.hpp"
#include "support/temp_dir.hpp"

namespace zorvik::test {

// The servers of a download test suite, made before its first case and stopped after its last:
// nginx and the scripted fault server serving a temporary folder, and a client that trusts the
// test CA. A suite that serves files writes them into root() in its own SetUpTestSuite, after
// calling this one.
class HttpFixture : public testing::Test {
protected:
    static void SetUpTestSuite() { servers_ = std::make_unique<Servers>(); }
    static void TearDownTestSuite() { servers_.reset(); }

    static const TempDir& root() { return servers_->root; }
    static const Nginx& nginx() { return servers_->nginx; }
    static const FaultServer& faults() { return servers_->faults; }
    static UpdateClient& client() { return servers_->client; }

private:
    struct Servers {
        TempDir root;
        Nginx nginx{root.path()};
        FaultServer faults{FaultServer::Transport::Plain, std::chrono::milliseconds{0}, root.path()};
        UpdateClient client{{.extraCaFile = Nginx::caFile()}};
    };
    static inline std::unique_ptr<Servers> servers_;
};

}  // namespace zorvik::test
