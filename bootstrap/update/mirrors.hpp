#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/run_log.hpp"
#include "http/update_url.hpp"

namespace zorvik {

// Whether a host's failure lets the next host be asked for the same resource.
enum class Fallover { No, Yes };

// A failure of one host's answer. Made from a plain failure, the next host is asked when this
// one could not be had (the network failed, or it said it cannot serve now); bytes it served
// that fail their checks are marked by wrongBytes. Any other failure (a full disk) would be
// the same on every host.
struct HostFailure {
    HostFailure(Error failure)  // NOLINT: implicit, so that TRY forwards a plain failure
        : error(std::move(failure)), fallover(error.isUnreachable() ? Fallover::Yes : Fallover::No) {}
    HostFailure(Error failure, Fallover next) : error(std::move(failure)), fallover(next) {}

    Error error;
    Fallover fallover;
};

template <class T>
using HostResult = std::expected<T, HostFailure>;

// Bytes a host served that fail their signature or pin: another host may serve the right ones.
inline std::unexpected<HostFailure> wrongBytes(std::unexpected<Error> failure) {
    return std::unexpected(HostFailure(std::move(failure.error()), Fallover::Yes));
}

// Asks for the resource at each URL in turn (one resource on several hosts, the first its own)
// until one gives it; ask takes an UpdateURL and gives a HostResult. The value and the index of
// the URL that gave it. Fails with the first failure that lets no other host be asked, or, when
// every host failed, with the first URL's failure, the one a start without the others would see;
// "no host to ask" when there are no URLs.
template <class Ask>
auto firstAnswer(const std::vector<std::string>& urls, const Ask& ask)
    -> Result<std::pair<typename std::invoke_result_t<const Ask&, const UpdateURL&>::value_type, std::size_t>> {
    std::optional<Error> first;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        auto answer = ask(UpdateURL(urls[i]));
        if (answer) return std::pair{std::move(*answer), i};
        if (answer.error().fallover == Fallover::No) return std::unexpected(std::move(answer.error().error));
        if (!first) first = std::move(answer.error().error);
    }
    if (!first) return fail("no host to ask");
    return std::unexpected(std::move(*first));
}

// Whether the text may be a mirror's base URL: https, a host, perhaps a port and a path, and
// nothing a resource's path and query could not follow (no query or fragment, no blanks or
// control characters). Plain http is refused: on it anyone on the way could serve any file the
// maker ever signed to a step that pins no signature.
bool isMirrorBase(std::string_view text);

// The resource at the path (from its "/", with its query) below the base URL.
std::string onMirror(std::string_view base, std::string_view path);

// The mirrors of the content servers: hosts serving the same tree below their base URLs, asked
// for a resource of the servers' when its own server fails it. Every copy is checked as the
// server's would be (signature, pins), so a mirror is only transport. Never changed once made,
// so threads share it without a lock.
class Mirrors {
public:
    // None: every resource comes from its own host only.
    Mirrors() = default;
    // Resources at https://SERVER/... for any of the servers (a host, optionally with :port)
    // have copies below each base, in this order.
    Mirrors(std::vector<std::string> servers, std::vector<std::string> bases);

    // The URL, then its copy on each mirror when it lies on one of the servers.
    std::vector<std::string> hostsOf(std::string_view url) const;

    // Asks for the resource at the URL as firstAnswer does, from its own host and then from each
    // mirror once; writes "WHAT from BASE" to the log when a mirror gave it. Fails as
    // firstAnswer does.
    template <class Ask>
    auto fetch(std::string_view url, std::string_view what, const RunLog& log, const Ask& ask) const
        -> Result<typename std::invoke_result_t<const Ask&, const UpdateURL&>::value_type> {
        auto [value, from] = TRY(firstAnswer(hostsOf(url), ask));
        if (from > 0) logFrom(what, from - 1, log);
        return std::move(value);
    }

private:
    void logFrom(std::string_view what, std::size_t mirror, const RunLog& log) const;

    std::vector<std::string> servers_;
    std::vector<std::string> bases_;
};

}  // namespace zorvik
