#pragma once

#include <string>

#include "base/error.hpp"
#include "update/signed_manifest.hpp"
#include "update/update_source.hpp"
#include "update/update_step.hpp"
#include "update/update_ui.hpp"

namespace zorvik {

// Fetches the manifest's signature, then the manifest named by that signature's digest, from
// the first content server of the source that can be had (one that fails for the network or
// answers 429 or 5xx passes the turn to the next), verifies it and only then decodes it: the
// document with its signature and steps. The first failure; the first server's when none could
// be had.
Result<SignedManifest> ManifestDownload(const UpdateSource& source = {});

// The whole update run: manifest (checked against the newest key set, the chain of key sets
// followed as KeyChain does; refused when expired or older than the last accepted, whose
// serial it then records), working directory, Documents link, the steps for this platform
// prepared and then run in order; once every step succeeded, the manifest is kept, unless the
// kept one may be a later start's. When the manifest or a step's signature cannot be had (a
// network failure, or a server that says it cannot serve), and neither can it from the kept
// manifest's mirrors, the kept manifest's steps run without the network instead, if it verifies,
// has not expired, every install step it selects is installed, and offline starts are allowed:
// by the manifest this run verified, or, without one, by the kept manifest, whose serial must
// then not be below the last accepted. The first failure, unchanged; the fetch's when the kept
// manifest cannot run. The steps fetch what lies on the content servers from the verified
// manifest's mirrors when the server fails them.
Result<> Update(UpdateUI& ui, const std::string& installDir, const UpdateSource& source = {});

}  // namespace zorvik
