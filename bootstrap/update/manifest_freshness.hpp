#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/error.hpp"
#include "base/run_log.hpp"
#include "update/manifest.hpp"

namespace zorvik {

// Refuses a manifest whose expiry time has come.
Result<> checkExpiry(const Manifest& manifest,
                     std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Refuses a manifest older than the one accepted before in the install folder, as acceptSerial
// does (a record that cannot be read counts as none), and records nothing.
Result<> checkSerial(const Manifest& manifest, const std::string& installDir);

// Refuses a verified manifest older than the one accepted before in the install folder (its
// file serialFileName): a lower serial, or none after one. Otherwise records a higher serial,
// on disk before it returns. Only the player's own account writes the file, so a file that
// cannot be read counts as no serial and is replaced, and a serial that cannot be written stays
// unrecorded: each costs a line in the log, not the start.
Result<> acceptSerial(const Manifest& manifest, const std::string& installDir, const RunLog& log);

// Records the serial as the highest accepted, lower or higher than the one recorded, on disk
// before it returns; the write's failure.
Result<> recordSerial(std::uint64_t serial, const std::string& installDir);

}  // namespace zorvik
