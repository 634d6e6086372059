#include "update/utc_time.hpp"

#include <fmt/format.h>

#include <charconv>

namespace zorvik {
namespace {

constexpr std::string_view layout = "0000-00-00T00:00:00Z";

// The decimal number of the field at `at`, `size` digits long.
int field(std::string_view text, std::size_t at, std::size_t size) {
    int value = 0;
    std::from_chars(text.data() + at, text.data() + at + size, value);
    return value;
}

}  // namespace

std::optional<std::chrono::sys_seconds> parseUtcTime(std::string_view text) {
    using namespace std::chrono;
    if (text.size() != layout.size()) return std::nullopt;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (layout[i] == '0' ? !digit : text[i] != layout[i]) return std::nullopt;
    }
    const year_month_day date{year(field(text, 0, 4)), month(unsigned(field(text, 5, 2))),
                              day(unsigned(field(text, 8, 2)))};
    const int hour = field(text, 11, 2), minute = field(text, 14, 2), second = field(text, 17, 2);
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
}

std::string utcTimeText(std::chrono::sys_seconds time) {
    using namespace std::chrono;
    const sys_days days = floor<std::chrono::days>(time);
    const year_month_day date(days);
    const hh_mm_ss clock(time - days);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", int(date.year()), unsigned(date.month()),
                       unsigned(date.day()), clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

}  // namespace zorvik
