#include "support/nginx.hpp"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/loopback.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace zorvik::test {
namespace {

// The CA and the server certificate, made once per test program with the openssl tool.
struct TestCertificates {
    std::string dir = makeTempDir("tls");
    std::string ca = dir + "/ca.pem";
    std::string serverCert = dir + "/server.pem";
    std::string serverKey = dir + "/server.key";

    TestCertificates() {
        const std::string caKey = dir + "/ca.key", request = dir + "/server.csr", ext = dir + "/server.ext";
        runOrThrow({"openssl",
                    "req",
                    "-x509",
                    "-newkey",
                    "ec",
                    "-pkeyopt",
                    "ec_paramgen_curve:P-256",
                    "-nodes",
                    "-keyout",
                    caKey,
                    "-out",
                    ca,
                    "-days",
                    "30",
                    "-subj",
                    "/CN=zorvik test CA",
                    "-addext",
                    "basicConstraints=critical,CA:TRUE",
                    "-addext",
                    "keyUsage=critical,keyCertSign,cRLSign"});
        runOrThrow({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                    serverKey, "-out", request, "-subj", "/CN=127.0.0.1"});
        writeFile(ext,
                  "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                  "extendedKeyUsage=serverAuth\n");
        runOrThrow({"openssl", "x509", "-req", "-in", request, "-CA", ca, "-CAkey", caKey, "-CAcreateserial", "-out",
                    serverCert, "-days", "30", "-extfile", ext});
    }
    ~TestCertificates() { removeTree(dir); }
};

const TestCertificates& certificates() {
    static const TestCertificates made;
    return made;
}

std::string config(const std::string& state, const std::string& root, int httpPort, int httpsPort) {
    const auto& tls = certificates();
    const std::string locations = "root " + root +
                                  ";\n location / { }\n location /gzip/ { gzip on; "
                                  "gzip_types *; gzip_min_length 0; }\n"
                                  " set $rate 0;\n if (-f " +
                                  state + "/throttled) { set $rate " + std::to_string(Nginx::throttledRate) +
                                  "; }\n limit_rate $rate;\n";
    std::ostringstream conf;
    // As root the workers would run as nobody and need world-readable folders; tests keep theirs private.
    if (geteuid() == 0) conf << "user root root;\n";
    conf << "worker_processes 1;\npid " << state << "/nginx.pid;\nerror_log " << state << "/error.log warn;\n"
         << "events { worker_connections 256; }\nhttp {\n"
         << " default_type application/octet-stream;\n"
         << " log_format requests '$connection $connection_requests $request';\n"
         << " access_log " << state << "/access.log requests;\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        conf << " " << temp << "_temp_path " << state << "/" << temp << ";\n";
    conf << " keepalive_timeout 65s;\n server_tokens off;\n"
         << " server {\n listen 127.0.0.1:" << httpPort << ";\n " << locations << " }\n"
         << " server {\n listen 127.0.0.1:" << httpsPort << " ssl;\n listen 127.0.0.2:" << httpsPort
         << " ssl;\n ssl_certificate " << tls.serverCert << ";\n ssl_certificate_key " << tls.serverKey
         << ";\n ssl_protocols TLSv1.2 TLSv1.3;\n " << locations << " }\n}\n";
    return conf.str();
}

}  // namespace

Nginx::Nginx(const std::string& root) : stateDir_(makeTempDir("nginx")), httpPort_(freeLoopbackPort()) {
    do httpsPort_ = freeLoopbackPort();
    while (httpsPort_ == httpPort_);
    const std::string conf = stateDir_ + "/nginx.conf";
    writeFile(conf, config(stateDir_, root, httpPort_, httpsPort_));
    pid_ =
        startProcess({"nginx", "-p", stateDir_ + "/", "-e", stateDir_ + "/error.log", "-c", conf, "-g", "daemon off;"},
                     {.executable = "/usr/sbin/nginx"}, stateDir_ + "/stdout.log");
    waitForLoopbackPort(httpPort_);
    waitForLoopbackPort(httpsPort_);
}

Nginx::~Nginx() {
    stopProcess(pid_);
    removeTree(stateDir_);
}

void Nginx::throttle(bool on) const {
    if (on) writeFile(stateDir_ + "/throttled", "");
    else std::filesystem::remove(stateDir_ + "/throttled");
}

std::string Nginx::httpUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
}

std::string Nginx::httpsUrl(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(httpsPort_) + path;
}

const std::string& Nginx::caFile() { return certificates().ca; }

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
