/*
 * The document reaches the decoder only after its signature held, and is moved into the result
 * after both uses.
 */
#include "update/signed_manifest.hpp"

namespace zorvik {

Result<SignedManifest> verifyManifest(UpdateSignature signature, std::string document, const TrustedKey& trusted) {
    TRY(signature.VerifyPayload(document, trusted));
    Manifest manifest = TRY(decodeManifest(document));
    return SignedManifest{std::move(signature), std::move(document), std::move(manifest)};
}

}  // namespace zorvik
