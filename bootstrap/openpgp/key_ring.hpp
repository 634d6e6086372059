#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "openpgp/public_key.hpp"
#include "openpgp/signature.hpp"

namespace zorvik::openpgp {

// A user ID with its newest valid self-signature.
struct Identity {
    std::string userId;
    Signature selfSignature;
};

// A subkey with its newest valid binding signature.
struct Subkey {
    PublicKey key;
    Signature binding;
    bool revoked = false;
};

// One key holder: a primary key, its identities in ring order and its subkeys. Only
// self-signatures that verify count; identities and subkeys without one are left out.
struct Entity {
    PublicKey primary;
    bool revoked = false;
    std::vector<Identity> identities;
    std::vector<Subkey> subkeys;
};

using KeyRing = std::vector<Entity>;

// Reads an armored public key block. Fails as the armor, packet and key readers do, or as
// invalid data on a packet that does not belong in a public key ring.
Result<KeyRing> readKeyRing(std::string_view armored);

// A key of the ring that may have made a signature.
struct SigningKey {
    const Entity* entity;
    const PublicKey* key;
};

// The keys with this key ID, primary keys and subkeys in ring order, whose holder is not
// revoked and whose self-signature carries no revocation reason and, where it states key
// flags, allows signing. For a primary key that is the self-signature of its first user ID,
// or of the one marked primary.
std::vector<SigningKey> signingKeys(const KeyRing& ring, std::uint64_t keyId);

}  // namespace zorvik::openpgp
