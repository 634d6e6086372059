#include "base/run_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "base/file_system.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"

namespace zorvik {
namespace {

std::string entryOf(std::string_view line) {
    return localTimeStamp() + " " + escapedControls(shortened(line, maxRunLogLineBytes)) + "\n";
}

UniqueFd openForAppend(const std::string& path) {
    return UniqueFd{::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666)};
}

// The file to append the entry to, after moving a full one aside; none when either fails, so the
// log never grows past its bound.
UniqueFd openWithRoom(const std::string& path, std::size_t entrySize) {
    UniqueFd file = openForAppend(path);
    struct stat status {};
    if (!file || ::fstat(file.get(), &status) != 0) return {};
    if (status.st_size == 0 || status.st_size + static_cast<std::int64_t>(entrySize) <= maxRunLogBytes) return file;
    if (::rename(path.c_str(), (path + ".1").c_str()) != 0) return {};
    return openForAppend(path);
}

}  // namespace

std::string localTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    return stamp;
}

void RunLog::write(std::string_view line) const {
    if (path_.empty()) return;
    const std::string entry = entryOf(line);
    if (const UniqueFd file = openWithRoom(path_, entry.size())) (void)writeAll(file.get(), entry, path_);
}

}  // namespace zorvik
