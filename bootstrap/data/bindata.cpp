/*
 * Serves files built into the program by name: Asset finds the name's reader in a fixed table and
 * calls it, and the reader has bindata_read inflate the stored gzip bytes. Nothing is cached, so a
 * repeated request inflates again and returns a string of its own.
 */
#include "data/bindata.hpp"

#include <algorithm>

#include "base/gzip_inflater.hpp"
#include "base/quote.hpp"

namespace zorvik::data {
namespace {

constexpr std::size_t outputChunk = 256 << 10;

std::unexpected<Error> readFail(std::string_view name, std::string_view reason) {
    return fail("Read " + quoted(name) + ": " + std::string(reason));
}

}  // namespace

const std::map<std::string, AssetReader, std::less<>> _bindata = {
    {"icon.png", icon_png},
};

Result<std::string> Asset(std::string_view name) {
    std::string key(name);
    std::ranges::replace(key, '\\', '/');
    const auto found = _bindata.find(key);
    if (found == _bindata.end()) return fail("Asset " + std::string(name) + " not found");
    return found->second();
}

Result<std::string> icon_png() { return bindata_read(_icon_png, "icon.png"); }

Result<std::string> bindata_read(std::string_view data, std::string_view name) {
    auto inflater = GzipInflater::create();
    if (!inflater) return readFail(name, inflater.error().text);
    GzipInflater& gzip = **inflater;
    gzip.setInput(data);
    std::string out;
    // Output can still be pending after the last input is taken, so both are asked.
    while (gzip.inputLeft() > 0 || gzip.outputPending()) {
        const std::size_t done = out.size();
        out.resize(done + outputChunk);
        const auto produced = gzip.inflate(out.data() + done, outputChunk);
        if (!produced) return readFail(name, produced.error().text);
        // Cuts the unused room off again: 262,144 bytes added and 1,000 produced leave 1,000.
        out.resize(done + *produced);
    }
    // Data cut short can end the loop without an error from inflate.
    if (!gzip.complete()) return readFail(name, "unexpected end of stream");
    return out;
}

}  // namespace zorvik::data
