/*
 * Turns the header lines of one response into what a download needs to know: status, redirect
 * target, coding and range. For each head, begin() clears what the one before it left, then read()
 * takes the lines that follow until a blank one ends the head. After an interim 1xx head read()
 * still returns false, and the next line goes to begin() again.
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
    // The length check makes the prefix test a match of the whole value: "gzip, br" reads as
    // Identity.
    return value.size() == 4 && startsWithNoCase(value, "gzip") ? ContentCoding::Gzip : ContentCoding::Identity;
}

}  // namespace

std::optional<ContentRange> contentRangeOf(std::string_view value) {
    constexpr std::string_view unit = "bytes ";
    if (!startsWithNoCase(value, unit)) return std::nullopt;
    value.remove_prefix(unit.size());
    const std::size_t slash = value.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto total = decimalOf<std::int64_t>(value.substr(slash + 1));
    if (!total) return std::nullopt;
    const std::string_view span = value.substr(0, slash);
    if (span == "*") return ContentRange{.total = *total};
    const std::size_t dash = span.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto first = decimalOf<std::int64_t>(span.substr(0, dash));
    const auto last = decimalOf<std::int64_t>(span.substr(dash + 1));
    // LAST is inclusive, so of 100 bytes "bytes 0-99/100" is the whole, while "bytes 0-100/100"
    // reads as none.
    if (!first || !last || *first > *last || *last >= *total) return std::nullopt;
    return ContentRange{*first, *last, *total};
}

std::optional<std::string_view> headerValue(std::string_view line, std::string_view name) {
    // The size test comes first, as it keeps the index of the colon inside the line. The colon
    // must follow the name at once, so "Location-Id: 7" is no "Location".
    if (line.size() <= name.size() || line[name.size()] != ':' || !startsWithNoCase(line, name)) return std::nullopt;
    return trimmed(line.substr(name.size() + 1));
}

void ResponseHead::begin(long status) {
    awaitsStatusLine_ = false;
    status_ = status;
    location_.clear();
    coding_ = ContentCoding::Identity;
    range_.reset();
}

bool ResponseHead::read(std::string_view line) {
    if (line.starts_with('\r') || line.starts_with('\n')) {
        awaitsStatusLine_ = true;
        return !isInformational(status_);
    }
    if (const auto location = headerValue(line, "Location")) {
        if (location_.empty()) location_ = *location;
    } else if (const auto coding = headerValue(line, "Content-Encoding")) {
        coding_ = codingOf(*coding);
    } else if (const auto range = headerValue(line, "Content-Range")) {
        // A later line that is malformed also replaces an earlier range, with none.
        range_ = contentRangeOf(*range);
    }
    return false;
}

bool ResponseHead::redirects() const { return isFollowedRedirect(status_) && !location_.empty(); }

}  // namespace zorvik
