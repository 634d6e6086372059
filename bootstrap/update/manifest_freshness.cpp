#include "update/manifest_freshness.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/file_system.hpp"
#include "base/path.hpp"
#include "base/text.hpp"
#include "update/own_files.hpp"
#include "update/utc_time.hpp"

namespace zorvik {
namespace {

// The serial recorded in the file, which may end in a line feed (as echo writes it); none
// before the first manifest with one. The read's failure, or a file that holds no serial a
// manifest could carry.
Result<std::optional<std::uint64_t>> recordedSerial(const std::string& path) {
    if (!checkFileExists(path)) return std::nullopt;
    const std::string content = TRY(readWholeFile(path));
    std::string_view text = content;
    if (text.ends_with('\n')) text.remove_suffix(1);
    const std::optional<std::uint64_t> serial = decimalOf<std::uint64_t>(text);
    if (!serial || *serial == 0 || *serial > maxSerial) return fail(fmt::format("unreadable serial file: {}", path));
    return serial;
}

// Refuses a manifest older than the accepted serial: a lower serial, or none after one.
Result<> refuseOlder(const Manifest& manifest, std::optional<std::uint64_t> accepted) {
    if (accepted && !manifest.Serial)
        return fail(fmt::format("manifest without serial after a serial was accepted: {}", *accepted));
    if (accepted && *manifest.Serial < *accepted)
        return fail(fmt::format("manifest serial older than the one accepted: {} ({})", *manifest.Serial, *accepted));
    return {};
}

std::string serialPath(const std::string& installDir) { return joinPath({installDir, serialFileName}); }

}  // namespace

Result<> checkExpiry(const Manifest& manifest, std::chrono::system_clock::time_point now) {
    // In seconds: a far expiry in the clock's nanoseconds would overflow.
    if (manifest.Expires && std::chrono::floor<std::chrono::seconds>(now) >= *manifest.Expires)
        return fail(fmt::format("manifest expired: {}", utcTimeText(*manifest.Expires)));
    return {};
}

Result<> checkSerial(const Manifest& manifest, const std::string& installDir) {
    return refuseOlder(manifest, recordedSerial(serialPath(installDir)).value_or(std::nullopt));
}

Result<> acceptSerial(const Manifest& manifest, const std::string& installDir, const RunLog& log) {
    const std::string path = serialPath(installDir);
    const Result<std::optional<std::uint64_t>> recorded = recordedSerial(path);
    if (!recorded)
        log.write(fmt::format("{} ({})", recorded.error().text,
                              manifest.Serial ? "replaced by this manifest's serial" : "taken as none"));
    const std::optional<std::uint64_t> accepted = recorded.value_or(std::nullopt);
    TRY(refuseOlder(manifest, accepted));
    // An equal serial is the same release again: a warm start writes nothing.
    if (!manifest.Serial || (accepted && *accepted == *manifest.Serial)) return {};
    if (Result<> written = recordSerial(*manifest.Serial, installDir); !written)
        log.write(fmt::format("serial not recorded: {}", written.error().text));
    return {};
}

Result<> recordSerial(std::uint64_t serial, const std::string& installDir) {
    return writeFileDurably(serialPath(installDir), std::to_string(serial));
}

}  // namespace zorvik
