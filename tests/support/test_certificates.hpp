#pragma once

#include <string>

#include "support/temp_dir.hpp"

namespace zorvik::test {

// The CA and the server certificates of the test servers, made with the openssl tool: a valid
// one, one that expired long ago, and a self-signed one, all for 127.0.0.1 and localhost.
struct TestCertificates {
    std::string dir = makeTempDir("tls");
    std::string ca = dir + "/ca.pem";
    std::string caDer = dir + "/ca.der";  // the same, in DER
    std::string serverCert = dir + "/server.pem";
    std::string serverKey = dir + "/server.key";
    std::string expiredCert = dir + "/expired.pem";  // with serverKey
    std::string selfSignedCert = dir + "/self-signed.pem";
    std::string selfSignedKey = dir + "/self-signed.key";

    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;
};

// The certificates of this test program, made on first use and removed when it ends.
const TestCertificates& testCertificates();

}  // namespace zorvik::test
