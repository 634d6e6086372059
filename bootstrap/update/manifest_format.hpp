#pragma once

#include <string_view>

// The manifest as the content server publishes it: where it lies and the names of its keys.
// Everything that reads or writes a manifest spells them from here.
namespace zorvik {

// The manifest's path on the content server, below its root; the signature lies beside it.
inline constexpr std::string_view manifestServerPath = "bootstrap/manifest.yml";

// The top mapping's keys: the steps, what ties the document to one release, the maker's
// consent to offline starts, and how the rest is fetched: over HTTP/2 if the server takes it,
// and from which mirrors.
inline constexpr std::string_view stepsKey = "v1";
inline constexpr std::string_view serialKey = "serial";
inline constexpr std::string_view expiresKey = "expires";
inline constexpr std::string_view offlineKey = "offline";
inline constexpr std::string_view http2Key = "http2";
inline constexpr std::string_view mirrorsKey = "mirrors";

// A step's keys: what it installs where, or what it runs, on which platforms, and the pins of
// its payload and of the payload's file index.
inline constexpr std::string_view srcKey = "src";
inline constexpr std::string_view dstKey = "dst";
inline constexpr std::string_view commandKey = "command";
inline constexpr std::string_view forkKey = "fork";
inline constexpr std::string_view ifosKey = "ifos";
inline constexpr std::string_view sigKey = "sig";
inline constexpr std::string_view sizeKey = "size";
inline constexpr std::string_view indexKey = "index";

// YAML 1.1's merge key, taken in the top mapping and in steps; a quoted "<<" is an ordinary key.
inline constexpr std::string_view mergeKey = "<<";

}  // namespace zorvik
