#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

// The failure texts of the manifest's decoding, one helper per kind.
namespace zorvik {

// YAML that libyaml or the tree refuses, at a line of the document.
inline std::unexpected<Error> malformed(std::size_t line, std::string_view problem) {
    return fail(fmt::format("malformed manifest: line {}: {}", line, problem));
}
// libyaml's problem with the context it was found in, which starts at another line.
inline std::unexpected<Error> malformed(std::size_t line, std::string_view problem, std::string_view context,
                                        std::size_t contextLine) {
    return malformed(line, fmt::format("{} ({} at line {})", problem, context, contextLine));
}
inline std::unexpected<Error> undefinedAlias(std::size_t line) { return malformed(line, "found undefined alias"); }
inline std::unexpected<Error> secondDocument(std::size_t line) { return malformed(line, "more than one document"); }
inline std::unexpected<Error> flowNotIndented(std::size_t line) {
    return malformed(line, "flow content not indented beyond its block");
}
// A decoding stopped for a reason of the library or the system.
inline std::unexpected<Error> cannotDecode(std::string_view reason) {
    return fail(fmt::format("cannot decode manifest: {}", reason));
}
// Valid YAML that is not a manifest, with its mismatches.
inline std::unexpected<Error> cannotDecode(const std::vector<std::string>& mismatches) {
    return cannotDecode(fmt::format("{}", fmt::join(mismatches, "; ")));
}
inline std::unexpected<Error> outOfMemory() { return cannotDecode("out of memory"); }
inline std::unexpected<Error> tooLarge(std::size_t limit) {
    return fail(fmt::format("manifest too large: decodes to more than {} bytes", limit));
}

// The mismatches that cannotDecode lists.
inline std::string wrongKind(std::size_t line, std::string_view what, std::string_view kind, std::string_view want) {
    return fmt::format("line {}: {} is {}, want {}", line, what, kind, want);
}
inline std::string keyGivenTwice(std::size_t line, std::string_view key) {
    return fmt::format("line {}: key {} given twice", line, key);
}
// A key that means something only beside another.
inline std::string keyWithout(std::size_t line, std::string_view key, std::string_view needed) {
    return fmt::format("line {}: {} without {}", line, key, needed);
}
// Ends a list cut short.
inline constexpr std::string_view moreMismatches = "and more";

}  // namespace zorvik
