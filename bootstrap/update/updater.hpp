#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "update/manifest.hpp"
#include "update/update_step.hpp"
#include "update/update_ui.hpp"

namespace zorvik {

// Fetches the manifest's signature, then the manifest named by that signature's digest,
// verifies it and only then decodes it; the first failure, with no steps.
Result<Manifest> ManifestDownload(const UpdateSource& source = {});

// The whole update run: manifest (refused when expired or older than the last accepted, whose
// serial it then records), working directory, Documents link, the steps for this
// platform prepared and then run in order. The first failure, unchanged.
Result<> Update(UpdateUI& ui, const std::string& installDir, const UpdateSource& source = {});

}  // namespace zorvik
