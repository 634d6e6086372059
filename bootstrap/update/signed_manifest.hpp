#pragma once

#include <string>

#include "base/error.hpp"
#include "openpgp/update_signature.hpp"
#include "update/manifest.hpp"

namespace zorvik {

// A manifest document with the maker's signature over it, and what it decodes to.
struct SignedManifest {
    UpdateSignature signature;
    std::string document;
    Manifest manifest;
};

// Checks the signature over the document against the trusted key, and only then decodes it;
// the check's failure or the decoder's.
Result<SignedManifest> verifyManifest(UpdateSignature signature, std::string document, const TrustedKey& trusted);

}  // namespace zorvik
