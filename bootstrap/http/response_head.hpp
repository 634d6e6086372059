#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// How a body is coded on the wire: gzip, the one coding the client offers, or as it is.
enum class ContentCoding { Identity, Gzip };

// The value of a header line "Name: value" (name in any letter case, value trimmed of blanks and
// the line ending); none when the line is another field or no field.
std::optional<std::string_view> headerValue(std::string_view line, std::string_view name);

// A Content-Range value: "bytes FIRST-LAST/TOTAL", or "bytes */TOTAL" (first and last -1) as a
// 416 answers a range beyond the end. A total of "*" is no use to a download, so it reads as none.
struct ContentRange {
    std::int64_t first = -1;
    std::int64_t last = -1;
    std::int64_t total = 0;
    bool operator==(const ContentRange&) const = default;
};

// The range of a Content-Range value; none when it is malformed or names no total.
std::optional<ContentRange> contentRangeOf(std::string_view value);

// One response head, read line by line as libcurl frames it: the status line, the header fields,
// then a line that begins with CR or LF. An interim (1xx) head is read, then the next one begins.
class ResponseHead {
public:
    // Whether the next line is a status line: the first of the request's, or after an interim head.
    bool awaitsStatusLine() const { return awaitsStatusLine_; }
    // Begins a head with libcurl's reading of the status line's code.
    void begin(long status);
    // Reads a line after the status line. Returns true when it ends a head that is not interim.
    bool read(std::string_view line);

    // The status code; 0 before the status line.
    long status() const { return status_; }
    // The first non-empty Location, untouched beyond trimming.
    const std::string& location() const { return location_; }
    ContentCoding coding() const { return coding_; }
    // The last Content-Range, if any could be read.
    const std::optional<ContentRange>& range() const { return range_; }
    // Whether it sends the request on: status 301, 302, 303, 307 or 308 with a Location.
    bool redirects() const;

private:
    bool awaitsStatusLine_ = true;
    long status_ = 0;
    std::string location_;
    ContentCoding coding_ = ContentCoding::Identity;
    std::optional<ContentRange> range_;
};

}  // namespace zorvik
