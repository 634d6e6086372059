#include "update/key_chain.hpp"

#include <fmt/format.h>

#include "base/file_system.hpp"
#include "base/path.hpp"
#include "http/update_url.hpp"
#include "update/key_set_format.hpp"
#include "update/manifest_freshness.hpp"
#include "update/mirrors.hpp"
#include "update/own_files.hpp"

namespace zorvik {
namespace {

std::string keptSetPath(const std::string& installDir) { return joinPath({installDir, keysFileName}); }

// The kept set, or the built-in one when none is kept or it cannot be read.
KeySet keptSet(const std::string& installDir, const UpdateSource& source) {
    const std::string path = keptSetPath(installDir);
    if (!checkFileExists(path)) return {.trusted = source.trusted};
    Result<std::string> bytes = readWholeFile(path);
    Result<KeySet> kept = bytes ? decodeKeySet(*bytes, source.trusted.identity) : std::unexpected(bytes.error());
    if (kept) return std::move(*kept);
    source.log.write(fmt::format("key set file not read: {} (taken as none)", kept.error().text));
    return {.trusted = source.trusted};
}

}  // namespace

KeyChain::KeyChain(const std::string& installDir, UpdateSource& source)
    : installDir_(installDir), source_(source), current_(keptSet(installDir, source)) {
    source_.trusted = current_.trusted;
}

Result<SignedManifest> KeyChain::verifyManifest(UpdateSignature signature, std::string document,
                                                const std::string& base) {
    if (Result<> checked = signature.VerifyPayload(document, current_.trusted); !checked) {
        // Its signers may be a later set's, which the manifest cannot be trusted to name.
        if (!TRY(follow(base, std::nullopt))) return std::unexpected(std::move(checked.error()));
        return zorvik::verifyManifest(std::move(signature), std::move(document), current_.trusted);
    }
    Manifest manifest = TRY(decodeManifest(document));
    if (manifest.Keys.value_or(0) <= current_.number)
        return SignedManifest{std::move(signature), std::move(document), std::move(manifest)};
    TRY(follow(base, manifest.Keys));
    // Signed by keys the newest set dropped, it fails here.
    return zorvik::verifyManifest(std::move(signature), std::move(document), current_.trusted);
}

// Fetches and checks the sets after the current one up to last, or without it while the next
// one passes, and keeps the newest that passed. Whether a set was kept; a named set's failure,
// or an unnamed one's that is the network's.
Result<bool> KeyChain::follow(const std::string& base, std::optional<std::uint64_t> last) {
    KeySet newest = current_;
    std::optional<std::uint64_t> serialFloor;
    Result<> walked;
    while ((!last || newest.number < *last) && fetched_ < maxKeySetsPerStart) {
        ++fetched_;
        Result<KeySet> next = fetchNext(base, newest);
        if (!next && !last && !next.error().isUnreachable()) {
            source_.log.write(fmt::format("no later key set: {}", next.error().text));
            break;
        }
        if (!next) {
            walked = std::unexpected(std::move(next.error()));
            break;
        }
        if (next->serialFloor) serialFloor = next->serialFloor;
        newest = std::move(*next);
    }
    const bool adopted = newest.number != current_.number;
    if (adopted) TRY(adopt(std::move(newest), serialFloor));
    TRY(walked);
    return adopted;
}

// The set after current from base: its signature, then the file that signature names, as the
// manifest is fetched.
Result<KeySet> KeyChain::fetchNext(const std::string& base, const KeySet& current) const {
    const std::uint64_t number = current.number + 1;
    const UpdateURL url(onMirror(base, "/" + keySetServerPath(number)));
    Result<std::string> signature = url.DownloadSignature(*source_.client);
    if (!signature) return keySetFailure(number, std::move(signature.error()));
    const UpdateSignature named(std::move(*signature));
    Result<std::string> bytes =
        url.WithSuffix(named.Suffix()).DownloadToPayload(*source_.client, ErrorStatus::Unavailable);
    if (!bytes) return keySetFailure(number, std::move(bytes.error()));
    return checkNextKeySet(current, *bytes, named);
}

// The serial floor goes on disk first: a set kept without it would leave a thief's serial in
// place for good, while a floor recorded without the set is only recorded again.
Result<> KeyChain::adopt(KeySet newest, std::optional<std::uint64_t> serialFloor) {
    if (serialFloor)
        if (Result<> floored = recordSerial(*serialFloor, installDir_); !floored)
            return keySetFailure(newest.number, std::move(floored.error()));
    if (Result<> kept = writeFileDurably(keptSetPath(installDir_), encodeKeySet(newest)); !kept)
        return keySetFailure(newest.number, std::move(kept.error()));
    source_.log.write(fmt::format("key set {} trusted", newest.number));
    current_ = std::move(newest);
    source_.trusted = current_.trusted;
    return {};
}

}  // namespace zorvik
