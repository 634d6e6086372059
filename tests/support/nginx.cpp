/*
 * Runs a private nginx on loopback with one plain HTTP port and one HTTPS port for each kind of
 * certificate. The constructor picks the ports, writes a configuration into a temporary state
 * folder, starts nginx and waits for every port. That folder also carries later traffic between
 * the two: throttle leaves a marker file there that nginx looks for, and accessLog reads what
 * nginx has logged.
 */
#include "support/nginx.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/loopback.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_certificates.hpp"

namespace zorvik::test {
namespace {

// The certificate file and key file an https server presents.
std::pair<std::string, std::string> certificateFiles(Nginx::Certificate certificate) {
    const auto& tls = testCertificates();
    switch (certificate) {
        case Nginx::Certificate::Expired:
            // The expired certificate goes with the ordinary server key; only the self-signed one
            // has a key of its own.
            return {tls.expiredCert, tls.serverKey};
        case Nginx::Certificate::SelfSigned:
            return {tls.selfSignedCert, tls.selfSignedKey};
        case Nginx::Certificate::Valid:
            break;
    }
    return {tls.serverCert, tls.serverKey};
}

std::string config(const std::string& state, const std::string& root, int httpPort,
                   const std::array<int, Nginx::certificateCount>& httpsPorts, Nginx::Http2 http2) {
    // This block is pasted into each server, so all ports behave alike. The marker file is looked
    // up per request, which lets throttling change without a reload; a rate of 0 means no limit.
    const std::string locations = "root " + root +
                                  ";\n location / { }\n location /gzip/ { gzip on; "
                                  "gzip_types *; gzip_min_length 0; }\n location /whole/ { max_ranges 0; }\n"
                                  " set $rate 0;\n if (-f " +
                                  state + "/throttled) { set $rate " + std::to_string(Nginx::throttledRate) +
                                  "; }\n limit_rate $rate;\n";
    std::ostringstream conf;
    // As root the workers would run as nobody and need world-readable folders; tests keep theirs private.
    if (geteuid() == 0) conf << "user root root;\n";
    conf << "worker_processes 1;\npid " << state << "/nginx.pid;\nerror_log " << state << "/error.log warn;\n"
         << "events { worker_connections 256; }\nhttp {\n"
         << " default_type application/octet-stream;\n"
         << " log_format requests '$connection $connection_requests $request $status $body_bytes_sent';\n"
         << " access_log " << state << "/access.log requests;\n";
    // These folders are placed under the state folder so that nginx does not fall back on its
    // built-in locations.
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        conf << " " << temp << "_temp_path " << state << "/" << temp << ";\n";
    conf << " keepalive_timeout 65s;\n server_tokens off;\n"
         << " server {\n listen 127.0.0.1:" << httpPort << ";\n " << locations << " }\n";
    // The index doubles as the enum value, so the Certificate values must run from 0 without gaps,
    // and httpsPorts is in the same order.
    for (int i = 0; i < Nginx::certificateCount; ++i) {
        const auto certificate = static_cast<Nginx::Certificate>(i);
        const auto [certFile, keyFile] = certificateFiles(certificate);
        // nginx 1.22 names HTTP/2 on the listen line.
        const char* const tls = http2 == Nginx::Http2::On ? " ssl http2;\n" : " ssl;\n";
        conf << " server {\n listen 127.0.0.1:" << httpsPorts[i] << tls;
        if (certificate == Nginx::Certificate::Valid) conf << " listen 127.0.0.2:" << httpsPorts[i] << tls;
        conf << " ssl_certificate " << certFile << ";\n ssl_certificate_key " << keyFile
             << ";\n ssl_protocols TLSv1.2 TLSv1.3;\n " << locations << " }\n";
    }
    conf << "}\n";
    return conf.str();
}

// A free port is not reserved by asking for it, so the same number may come back before nginx has
// bound it; the loop asks again until it differs from those taken.
int freePortBesides(const std::vector<int>& taken) {
    int port;
    do port = freeLoopbackPort();
    while (std::find(taken.begin(), taken.end(), port) != taken.end());
    return port;
}

}  // namespace

Nginx::Nginx(const std::string& root, Http2 http2) : stateDir_(makeTempDir("nginx")), httpPort_(freeLoopbackPort()) {
    std::vector<int> taken{httpPort_};
    // Each port is stored in its member and added to the list in one step, so the next pick
    // already avoids it.
    for (int& port : httpsPorts_) taken.push_back(port = freePortBesides(taken));
    const std::string conf = stateDir_ + "/nginx.conf";
    writeFile(conf, config(stateDir_, root, httpPort_, httpsPorts_, http2));
    // With the daemon mode off nginx stays in the foreground, so pid_ remains the process that the
    // destructor has to stop.
    pid_ =
        startProcess({"nginx", "-p", stateDir_ + "/", "-e", stateDir_ + "/error.log", "-c", conf, "-g", "daemon off;"},
                     {.executable = "/usr/sbin/nginx"}, stateDir_ + "/stdout.log");
    for (const int port : taken) waitForLoopbackPort(port);
}

Nginx::~Nginx() {
    // The process goes first, as it keeps its logs and pid file in the folder removed next.
    stopProcess(pid_);
    removeTree(stateDir_);
}

void Nginx::throttle(bool on) const {
    if (on) writeFile(stateDir_ + "/throttled", "");
    else std::filesystem::remove(stateDir_ + "/throttled");
}

std::string Nginx::httpUrl(const std::string& path) const {
    // The path follows the port directly and so must begin with a slash.
    return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
}

std::string Nginx::httpsUrl(const std::string& path, Certificate certificate) const {
    return "https://127.0.0.1:" + std::to_string(httpsPort(certificate)) + path;
}

const std::string& Nginx::caFile() { return testCertificates().ca; }

// nginx may log a request after the client already has its answer, so this polls until enough
// lines are there. After five seconds it returns what it has, possibly fewer than atLeast, and the
// caller must check.
std::vector<std::string> Nginx::accessLog(std::size_t atLeast) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (true) {
        std::vector<std::string> lines;
        std::istringstream log(readFile(stateDir_ + "/access.log"));
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        if (lines.size() >= atLeast || std::chrono::steady_clock::now() > deadline) return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace zorvik::test
