#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace zorvik::test {

// Debian's nginx serving a folder on 127.0.0.1 as static files, over http and https (HTTP/1.1,
// TLS 1.2 and 1.3), keep-alive on. Files under "/gzip/" are sent gzip-coded (chunked, no
// length) to clients that offer gzip; files under "/whole/" always whole, as by a server without
// ranges; everything else as stored. The https certificate covers
// 127.0.0.1 and localhost and is signed by a test CA made once per test program (caFile()).
// Query strings are ignored, as a static server does. https is also served on 127.0.0.2, an
// address the certificate does not name (for host-name checks). With Http2::On, https also takes
// HTTP/2 from clients that offer it by ALPN. Stopped by its process id.
class Nginx {
public:
    enum class Http2 { Off, On };

    explicit Nginx(const std::string& root, Http2 http2 = Http2::Off);
    ~Nginx();
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    // Bytes per second of every response body while throttled.
    static constexpr int throttledRate = 8'000'000;
    // Sends bodies at throttledRate from the next request on, or at full speed again.
    void throttle(bool on) const;

    // What an https server presents: the test CA's certificate, or a faulty one for 127.0.0.1
    // (expired long ago, or signed by itself), each kind on a port of its own.
    enum class Certificate { Valid, Expired, SelfSigned };
    static constexpr int certificateCount = 3;

    int httpPort() const { return httpPort_; }
    int httpsPort(Certificate certificate = Certificate::Valid) const {
        return httpsPorts_[static_cast<int>(certificate)];
    }
    // "http://127.0.0.1:PORT" (or https) followed by the path.
    std::string httpUrl(const std::string& path) const;
    std::string httpsUrl(const std::string& path, Certificate certificate = Certificate::Valid) const;
    // The PEM file of the CA that signed the server's certificate.
    static const std::string& caFile();

    // One line per finished request, "CONNECTION REQUEST-NUMBER REQUEST-LINE STATUS BODY-BYTES",
    // e.g. "3 2 GET /a.bin?x HTTP/1.1 206 1000": equal connection numbers mean a reused
    // connection; the bytes are those of the body sent, also of one cut short. Waits
    // up to 5 s until at least `atLeast` lines are there.
    std::vector<std::string> accessLog(std::size_t atLeast = 0) const;

private:
    std::string stateDir_;
    int httpPort_;
    std::array<int, certificateCount> httpsPorts_;
    pid_t pid_ = -1;
};

}  // namespace zorvik::test
