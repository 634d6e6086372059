#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zorvik {

// The files the program keeps in its install folder beside what the manifest installs there.
inline constexpr std::string_view lockFileName = "bootstrap.lock";
// Moved aside to "bootstrap.log.1" when full.
inline constexpr std::string_view logFileName = "bootstrap.log";
// The highest serial accepted, in decimal.
inline constexpr std::string_view serialFileName = "bootstrap.serial";
// The newest key set this install trusts (key_set_format.hpp); none: the built-in one.
inline constexpr std::string_view keysFileName = "bootstrap.keys";
// The manifest of the last run that succeeded, beside its signature file.
inline constexpr std::string_view keptManifestFileName = "bootstrap.manifest.yml";

// Refuses a destination, its placeholders replaced and a relative one taken inside the install
// folder, that is or lies inside one of those files there, or a name they are written or kept
// under: the lock, the serial and the key set and their temporary and kept-download names, and any name
// that begins as the log's or the kept manifest's does. Names are compared ignoring ASCII case,
// as macOS's file systems do, so that the maker's check on another system refuses them too.
Result<> checkNotOwnFile(std::string_view dst, std::string_view installDir);

}  // namespace zorvik
