#include "update/mirrors.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace zorvik {
namespace {

constexpr std::string_view httpsScheme = "https://";

// Printable ASCII and UTF-8's bytes: a blank or a control character would make another URL of it.
bool isUrlByte(unsigned char c) { return c > ' ' && c != 0x7f; }

}  // namespace

bool isMirrorBase(std::string_view text) {
    if (!text.starts_with(httpsScheme)) return false;
    const std::string_view rest = text.substr(httpsScheme.size());
    if (rest.empty() || rest.front() == '/') return false;
    return std::ranges::all_of(rest, [](unsigned char c) { return isUrlByte(c) && c != '?' && c != '#'; });
}

std::string onMirror(std::string_view base, std::string_view path) {
    if (base.ends_with('/') && path.starts_with('/')) base.remove_suffix(1);
    return fmt::format("{}{}", base, path);
}

Mirrors::Mirrors(std::vector<std::string> servers, std::vector<std::string> bases)
    : servers_(std::move(servers)), bases_(std::move(bases)) {}

std::vector<std::string> Mirrors::hostsOf(std::string_view url) const {
    std::vector<std::string> hosts{std::string(url)};
    if (!url.starts_with(httpsScheme)) return hosts;
    const std::string_view rest = url.substr(httpsScheme.size());
    for (const std::string& server : servers_) {
        // The host must end where the path or the query begins: a.example is not a.example.net.
        if (!rest.starts_with(server)) continue;
        const std::string_view path = rest.substr(server.size());
        if (!path.empty() && path.front() != '/' && path.front() != '?') continue;
        for (const std::string& base : bases_) hosts.push_back(onMirror(base, path));
        break;
    }
    return hosts;
}

void Mirrors::logFrom(std::string_view what, std::size_t mirror, const RunLog& log) const {
    log.write(fmt::format("{} from {}", what, bases_.at(mirror)));
}

}  // namespace zorvik
