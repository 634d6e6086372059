#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The key set as the content server publishes it: what a program trusts after a rotation.
// Everything that reads or writes one spells it from here. The file is a short header, an
// empty line and the armored public key ring, every line ending in LF:
//
//   zorvik key set 1
//   number: 2
//   threshold: 2
//   serial floor: 1767225600
//   (empty line)
//   -----BEGIN PGP PUBLIC KEY BLOCK-----
//   ...
//
// The fields come in this order, each once; "serial floor" may be left out. Numbers are plain
// decimals without sign or leading zeros.
namespace zorvik {

// Set N lies at "bootstrap/keys/N.asc" below the server's root, N counting from 1 (the built-in
// set is set 0), its detached signature beside it.
inline std::string keySetServerPath(std::uint64_t number) {
    return "bootstrap/keys/" + std::to_string(number) + ".asc";
}

inline constexpr std::string_view keySetFirstLine = "zorvik key set 1";
inline constexpr std::string_view numberField = "number";
inline constexpr std::string_view thresholdField = "threshold";
inline constexpr std::string_view serialFloorField = "serial floor";

// Enough for any maker's history, and a bound on what one start fetches before its manifest.
inline constexpr std::uint64_t maxKeySetsPerStart = 32;

// The most keys a threshold may ask for, as the built-in setting allows.
inline constexpr int maxThreshold = 99;

}  // namespace zorvik
