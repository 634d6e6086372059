#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "update/manifest.hpp"

namespace zorvik {

// The file in the install folder that holds the highest serial accepted, in decimal.
inline constexpr std::string_view serialFileName = "bootstrap.serial";

// Refuses a manifest whose expiry time has come.
Result<> checkExpiry(const Manifest& manifest,
                     std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Refuses a manifest older than the one accepted before in the install folder, as acceptSerial
// does, and records nothing.
Result<> checkSerial(const Manifest& manifest, const std::string& installDir);

// Refuses a verified manifest older than the one accepted before in the install folder: a lower
// serial, or none after one. Otherwise records a higher serial, on disk before it returns. The
// failure to read or write the record.
Result<> acceptSerial(const Manifest& manifest, const std::string& installDir);

}  // namespace zorvik
