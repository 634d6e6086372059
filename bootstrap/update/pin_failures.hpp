#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "base/quote.hpp"

// The failure texts of a step's pins, shared by the run and the maker's check of a tree.
namespace zorvik {

// The fetched signature is not the one the manifest names: another release's, another step's.
inline std::unexpected<Error> signatureNotPinned(std::string_view src) {
    return fail(fmt::format("signature does not match the manifest: {}", escapedControls(src)));
}
inline std::unexpected<Error> longerThanPinned(std::string_view src, std::int64_t size) {
    return fail(fmt::format("payload longer than the manifest says: {} (over {} bytes)", escapedControls(src), size));
}
inline std::unexpected<Error> shorterThanPinned(std::string_view src, std::int64_t got, std::int64_t size) {
    return fail(
        fmt::format("payload shorter than the manifest says: {} ({} of {} bytes)", escapedControls(src), got, size));
}
// A payload of `got` bytes against the size its step pins, if any.
inline Result<> expectPinnedSize(std::string_view src, const std::optional<std::int64_t>& size, std::int64_t got) {
    if (size && got > *size) return longerThanPinned(src, *size);
    if (size && got < *size) return shorterThanPinned(src, got, *size);
    return {};
}

}  // namespace zorvik
