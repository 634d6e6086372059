#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvik {

// The log's file is moved aside to its name followed by ".1" rather than grow past this size.
inline constexpr std::int64_t maxRunLogBytes = 1 << 20;

// A longer line is cut, so that one run with hostile answers (redirects with long
// Locations) cannot push the earlier runs out of the log.
inline constexpr std::size_t maxRunLogLineBytes = 4096;

// The local date and time as the program's log lines begin: "YYYY/MM/DD HH:MM:SS".
std::string localTimeStamp();

// A file of one line per event of a run, each behind the local time, for a player to send when
// reporting a failure. A line that would take the file past maxRunLogBytes goes to a new file,
// the old one kept as the single older log. Writing never fails the caller: what cannot be
// written is left out.
class RunLog {
public:
    // A log that writes nothing.
    RunLog() = default;
    explicit RunLog(std::string path) : path_(std::move(path)) {}

    // Appends the line, cut after maxRunLogLineBytes and its control characters escaped (a line
    // feed as \n), so that each event stays one line and the log is safe to show in a terminal.
    // Each line is one append of its own, so several threads and processes may write at once.
    void write(std::string_view line) const;

private:
    std::string path_;
};

}  // namespace zorvik
