#include "update/manifest_freshness.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>

#include "base/file_system.hpp"
#include "base/path.hpp"
#include "base/text.hpp"
#include "update/utc_time.hpp"

namespace zorvik {
namespace {

// The serial recorded in the file; none before the first manifest with one.
Result<std::optional<std::uint64_t>> recordedSerial(const std::string& path) {
    if (!checkFileExists(path)) return std::nullopt;
    const std::optional<std::uint64_t> serial = decimalOf<std::uint64_t>(TRY(readWholeFile(path)));
    if (!serial) return fail(fmt::format("unreadable serial file: {}", path));
    return serial;
}

// Refuses a manifest older than the accepted serial: a lower serial, or none after one.
Result<> refuseOlder(const Manifest& manifest, std::optional<std::uint64_t> accepted) {
    if (accepted && !manifest.Serial) return fail(fmt::format("manifest without serial after serial {}", *accepted));
    if (accepted && *manifest.Serial < *accepted)
        return fail(fmt::format("manifest serial {} is older than {}", *manifest.Serial, *accepted));
    return {};
}

std::string serialPath(const std::string& installDir) { return joinPath({installDir, serialFileName}); }

}  // namespace

Result<> checkExpiry(const Manifest& manifest, std::chrono::system_clock::time_point now) {
    // In seconds: a far expiry in the clock's nanoseconds would overflow.
    if (manifest.Expires && std::chrono::floor<std::chrono::seconds>(now) >= *manifest.Expires)
        return fail(fmt::format("manifest expired at {}", utcTimeText(*manifest.Expires)));
    return {};
}

Result<> checkSerial(const Manifest& manifest, const std::string& installDir) {
    return refuseOlder(manifest, TRY(recordedSerial(serialPath(installDir))));
}

Result<> acceptSerial(const Manifest& manifest, const std::string& installDir) {
    const std::string path = serialPath(installDir);
    const std::optional<std::uint64_t> accepted = TRY(recordedSerial(path));
    TRY(refuseOlder(manifest, accepted));
    // An equal serial is the same release again: a warm start writes nothing.
    if (!manifest.Serial || (accepted && *accepted == *manifest.Serial)) return {};
    return writeFileDurably(path, std::to_string(*manifest.Serial));
}

}  // namespace zorvik
