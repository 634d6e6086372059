#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// A UTC time written as RFC 3339 gives it, to the second: "2027-01-31T00:00:00Z"; nothing for
// any other text or a date that does not exist.
std::optional<std::chrono::sys_seconds> parseUtcTime(std::string_view text);

// The time in the form parseUtcTime reads.
std::string utcTimeText(std::chrono::sys_seconds time);

}  // namespace zorvik
