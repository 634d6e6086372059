#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "openpgp/update_signature.hpp"

namespace zorvik {

// The keys a program trusts and how many of them must have signed; set 0 is the built-in one,
// each later one published by a rotation (key_set_format.hpp) and signed by both its
// predecessor's threshold and its own.
struct KeySet {
    std::uint64_t number = 0;
    TrustedKey trusted;
    // The serial that counts as the newest accepted once this set is: it undoes a serial a
    // thief of a rotated-out key pushed to the top.
    std::optional<std::uint64_t> serialFloor;
};

// The set's file as published: the header and the ring.
std::string encodeKeySet(const KeySet& set);

// A key set's file, its keys to carry the identity; fails with "malformed key set: why" unless
// it is exactly in the published form (a number from 1, a threshold from 1 to 99, a serial
// floor from 1 to maxSerial, an armored public key block).
Result<KeySet> decodeKeySet(std::string_view bytes, const std::string& identity);

// The set after current, from its file and signature: signed by current's threshold of its
// keys (checked before the file is decoded), numbered current's next, and signed by its own
// threshold of its own. The first check's failure, its text after "key set N: ".
Result<KeySet> checkNextKeySet(const KeySet& current, std::string_view bytes, const UpdateSignature& signature);

// A failure while fetching or checking set N: "key set N: " and its text, of its kind.
std::unexpected<Error> keySetFailure(std::uint64_t number, Error failure);

}  // namespace zorvik
