// The HTTP client's reading of a response: a loopback server answers every request with the
// input, raw, and the client fetches it. This covers our reading of the status line and the
// headers, the redirects we follow, the announced length, and the gzip decoding of the body.
#include <strings.h>
#include <sys/socket.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/unique_fd.hpp"
#include "fuzz_target.hpp"
#include "http/update_client.hpp"
#include "support/loopback.hpp"

namespace {

using namespace zorvik;

// Answers each connection with the current answer once the request's head has arrived, then
// closes it. It lives, and its thread serves, until the process ends.
class AnswerServer {
public:
    AnswerServer()
        : listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
          port_(test::bindToFreeLoopbackPort(listener_.get())) {
        test::fuzzCheck(listen(listener_.get(), 16) == 0, "the loopback server listens");
        std::thread([this] { serve(); }).detach();
    }

    int port() const { return port_; }

    void setAnswer(std::string_view bytes) {
        const std::lock_guard lock(mutex_);
        answer_ = std::make_shared<const std::string>(bytes);
    }

private:
    void serve() {
        while (true) {
            const UniqueFd connection(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection) continue;
            // Read up to the request's end, so that closing sends no reset over the answer.
            const timeval patience{1, 0};
            setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
            std::string request;
            char buffer[4096];
            while (!request.contains("\r\n\r\n")) {
                const ssize_t count = recv(connection.get(), buffer, sizeof buffer, 0);
                if (count <= 0) break;
                request.append(buffer, count);
            }
            const std::shared_ptr<const std::string> answer = currentAnswer();
            for (size_t sent = 0; sent < answer->size();) {
                const ssize_t count =
                    send(connection.get(), answer->data() + sent, answer->size() - sent, MSG_NOSIGNAL);
                if (count <= 0) break;
                sent += count;
            }
        }
    }

    std::shared_ptr<const std::string> currentAnswer() {
        const std::lock_guard lock(mutex_);
        return answer_;
    }

    UniqueFd listener_;
    int port_;
    std::mutex mutex_;
    std::shared_ptr<const std::string> answer_ = std::make_shared<const std::string>();
};

// Keeps the fuzzing off the network: a redirect may only lead back to the same server (a
// relative Location of plain characters, not starting with "//"), and no header line may be
// folded onto one.
bool staysOnLoopback(std::string_view answer) {
    constexpr std::string_view location = "location:",
                               plain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._~?=&%-";
    while (!answer.empty()) {
        const std::string_view line = answer.substr(0, answer.find('\n'));
        answer.remove_prefix(std::min(answer.size(), line.size() + 1));
        if (line.starts_with(' ') || line.starts_with('\t')) return false;
        if (line.size() < location.size() || strncasecmp(line.data(), location.data(), location.size()) != 0) continue;
        std::string_view value = line.substr(location.size());
        value.remove_prefix(std::min(value.size(), value.find_first_not_of(" \t")));
        value = value.substr(0, value.find_last_not_of(" \t\r") + 1);
        if (value.starts_with("//") || value.find_first_not_of(plain) != std::string_view::npos) return false;
    }
    return true;
}

// Holds the client to what it promises the receiver.
class CheckingReceiver final : public BodyReceiver {
public:
    void begin(const BodyStart& start) override {
        test::fuzzCheck(!begun_, "begin comes once per request");
        begun_ = true;
        announced_ = start.announcedLength;
    }
    Next receive(std::string_view bytes) override {
        test::fuzzCheck(begun_, "begin comes before the body");
        test::fuzzCheck(!bytes.empty() && bytes.size() <= 32'768, "the body comes in pieces of 1 to 32,768 bytes");
        received_ += bytes.size();
        return Next::Continue;
    }

    bool begun() const { return begun_; }
    // True when an announced length, if any, was met exactly.
    bool gotAnnounced() const { return announced_ < 0 || received_ == static_cast<std::uint64_t>(announced_); }

private:
    bool begun_ = false;
    std::int64_t announced_ = -1;
    std::uint64_t received_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static AnswerServer& server = *new AnswerServer;
    const std::string_view input = test::fuzzInput(data, size);
    if (!staysOnLoopback(input)) return -1;
    server.setAnswer(input);
    // Short limits: every answer is whole at once, so none should be needed.
    UpdateClient client({.connectTimeout = std::chrono::seconds(2),
                         .tlsHandshakeTimeout = std::chrono::seconds(2),
                         .responseHeaderTimeout = std::chrono::seconds(2),
                         .overallTimeout = std::chrono::seconds(5),
                         .extraCaFile = ""});
    CheckingReceiver receiver;
    const Result<> got = client.get("http://127.0.0.1:" + std::to_string(server.port()) + "/pack.tar.zst", receiver);
    if (got) {
        test::fuzzCheck(receiver.begun(), "a fetched body, even an empty one, has begun");
        test::fuzzCheck(receiver.gotAnnounced(), "a fetched body is as long as announced");
    }
    return 0;
}
