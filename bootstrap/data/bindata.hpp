#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zorvik::data {

// Gives one asset's bytes, decompressed anew, or the failure to decompress them.
using AssetReader = Result<std::string> (*)();

// Asset name, with "/" as separator, to its reader. Filled before main, only read afterwards.
extern const std::map<std::string, AssetReader, std::less<>> _bindata;

// The stored icon: one gzip member built into the program.
extern const std::string_view _icon_png;

// The named asset's bytes; backslashes in the name count as slashes, nothing else is folded.
// Fails with "Asset <name> not found", the name as given, or with the reader's failure.
Result<std::string> Asset(std::string_view name);

// The product icon, a 1024 x 1024 RGBA PNG.
Result<std::string> icon_png();

// Decompresses one stored asset, a gzip stream whose trailers are checked. Fails with
// Read "<name>": <the decompressor's reason>, the name quoted with escapes.
Result<std::string> bindata_read(std::string_view data, std::string_view name);

}  // namespace zorvik::data
