/*
 * Wraps each kind of OpenPGP failure in a std::unexpected that a function returning a Result can
 * return as it is, with a fixed text for the kind and, where a helper takes one, the caller's
 * detail after it.
 */
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

// The failure texts of the OpenPGP check, one helper per kind.
namespace zorvik::openpgp {

// Carries no "openpgp: " prefix, unlike the other helpers here.
inline std::unexpected<Error> endOfInput() { return fail("EOF"); }

inline std::unexpected<Error> invalidArgument(std::string_view detail) {
    return fail("openpgp: invalid argument: " + std::string(detail));
}
inline std::unexpected<Error> invalidData(std::string_view detail) {
    return fail("openpgp: invalid data: " + std::string(detail));
}
inline std::unexpected<Error> unsupported(std::string_view detail) {
    return fail("openpgp: unsupported feature: " + std::string(detail));
}
inline std::unexpected<Error> invalidSignature(std::string_view detail) {
    return fail("openpgp: invalid signature: " + std::string(detail));
}
inline std::unexpected<Error> unknownIssuer() { return fail("openpgp: signature made by unknown entity"); }
// For valid 1 and needed 2 the text ends in "1 (2)".
inline std::unexpected<Error> tooFewValidSignatures(int valid, int needed) {
    return fail("openpgp: too few valid signatures: " + std::to_string(valid) + " (" + std::to_string(needed) + ")");
}

}  // namespace zorvik::openpgp
