#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "update/update_step.hpp"

namespace zorvik {

// The highest serial a manifest may carry: one far above any release count yet exactly a double
// (a maker's script may count in one), so that a serial written by mistake still leaves room
// for every later release.
inline constexpr std::uint64_t maxSerial = std::uint64_t{1} << 53;

// The manifest document: its steps in document order, what ties it to one release, whether
// the maker lets a start without the server run them as last kept, and how they are fetched.
struct Manifest {
    std::vector<UpdateStep> V1;
    std::optional<std::uint64_t> Serial;              // serial: the release's number, rising
    std::optional<std::chrono::sys_seconds> Expires;  // expires: when the document stops being valid
    bool Offline = false;                             // offline: starts without the server allowed
    bool Http2 = false;                               // http2: HTTP/2 may be offered after the manifest
    std::vector<std::string> Mirrors;                 // mirrors: https base URLs serving the same tree
    std::optional<std::uint64_t> Keys;                // keys: the number of the newest key set
};

// Decodes a verified manifest document into fresh steps. Empty and null documents, and ones
// without steps, give none; merge keys (<<) in the top mapping and in steps merge as in YAML 1.1.
// Fails with the YAML parser's error and its line for malformed YAML; with one error listing the
// values of the wrong kind (also a serial or a key set's number that is no plain positive integer up to maxSerial, an
// expiry that is no UTC time, a mirror that is no https base URL (isMirrorBase), a sig that is not 64 hex digits, a
// size that is no plain count up to maxBodyBytes) and the keys given twice, each with its line (the first few when
// there are many); when the document, aliases and merges counted per use, decodes to more than a bounded size; or when
// memory runs out. Never throws.
Result<Manifest> decodeManifest(std::string_view document);

}  // namespace zorvik
