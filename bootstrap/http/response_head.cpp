/*
 * Picks the redirect target and the body's coding out of a response's header lines. begin clears
 * both at a status line, so nothing carries over from an interim head; read then takes the lines
 * up to the blank one.
 */
#include "http/response_head.hpp"

#include "base/text.hpp"

namespace zorvik {
namespace {

bool isFollowedRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isInformational(long status) { return status >= 100 && status < 200; }

ContentCoding codingOf(std::string_view value) {
    // The size check rules out longer values that merely begin with gzip, such as a list of
    // codings.
    return value.size() == 4 && startsWithNoCase(value, "gzip") ? ContentCoding::Gzip : ContentCoding::Identity;
}

}  // namespace

std::optional<std::string_view> headerValue(std::string_view line, std::string_view name) {
    // The size test comes first, as it makes the index valid. The colon must follow the name
    // directly.
    if (line.size() <= name.size() || line[name.size()] != ':' || !startsWithNoCase(line, name)) return std::nullopt;
    return trimmed(line.substr(name.size() + 1));
}

void ResponseHead::begin(long status) {
    awaitsStatusLine_ = false;
    status_ = status;
    location_.clear();
    coding_ = ContentCoding::Identity;
}

bool ResponseHead::read(std::string_view line) {
    if (line.starts_with('\r') || line.starts_with('\n')) {
        awaitsStatusLine_ = true;
        // The blank line after a 103 gives false, and after a 200 true.
        return !isInformational(status_);
    }
    if (const auto location = headerValue(line, "Location")) {
        if (location_.empty()) location_ = *location;
    } else if (const auto coding = headerValue(line, "Content-Encoding")) {
        // Unlike Location, a later field replaces an earlier one.
        coding_ = codingOf(*coding);
    }
    return false;
}

bool ResponseHead::redirects() const { return isFollowedRedirect(status_) && !location_.empty(); }

}  // namespace zorvik
