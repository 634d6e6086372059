#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "openpgp/update_signature.hpp"
#include "update/key_set.hpp"
#include "update/signed_manifest.hpp"
#include "update/update_source.hpp"

namespace zorvik {

// The chain of key sets a start follows: it begins at the set the install folder keeps
// (keysFileName), or at the built-in one, set 0, when none is kept, and goes on by rotations
// published on the content server. The source's trusted key is always the newest set reached,
// so that the start trusts only it: the manifest, the payloads and the kept manifest are all
// checked against it.
class KeyChain {
public:
    // Makes the source trust the kept set. A kept set that cannot be read counts as none, at
    // the cost of a line in the log: only the player's own account writes it.
    KeyChain(const std::string& installDir, UpdateSource& source);

    // The manifest fetched from base, verified against the newest set. A manifest that the
    // trusted set verifies and that names a later set (its `keys`) has the sets up to that
    // one fetched from base and checked in order, and is verified again against the last; one
    // that the trusted set refuses may be signed by a later set, so the sets after it are
    // fetched while they can be had, and it is verified again when one was. At most
    // maxKeySetsPerStart sets a start. The newest set that passed is kept before anything
    // fails, its serial floor recorded first. Fails with a named set's failure ("key set N:
    // ...", a network failure when its fetch failed for the network), the fetch's when a set
    // after a refused manifest could not be had for the network, a failure to keep the set,
    // or as verifyManifest does.
    Result<SignedManifest> verifyManifest(UpdateSignature signature, std::string document, const std::string& base);

private:
    Result<bool> follow(const std::string& base, std::optional<std::uint64_t> last);
    Result<KeySet> fetchNext(const std::string& base, const KeySet& current) const;
    Result<> adopt(KeySet newest, std::optional<std::uint64_t> serialFloor);

    std::string installDir_;
    UpdateSource& source_;
    KeySet current_;
    std::uint64_t fetched_ = 0;
};

}  // namespace zorvik
