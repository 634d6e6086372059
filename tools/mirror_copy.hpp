#pragma once

#include <string>

#include "base/error.hpp"
#include "http/update_client.hpp"

namespace zorvik {

// Checks a mirror's copy of one file of a published tree, byte for byte against the tree's. The
// mirror is a folder, a file:// URL of one, or the base URL it serves the tree at (fetched with
// the client); path is the file's below the tree's root, and below the mirror's. Fails with
// "missing: PATH (why)" when the folder lacks the file or the answer's status is not 200, with
// "differs from the tree: PATH", or with the failure that kept either file from being read (a
// network failure when the mirror cannot be reached).
Result<> checkMirrorCopy(const std::string& mirror, const std::string& tree, const std::string& path,
                         UpdateClient& client = sharedUpdateClient());

}  // namespace zorvik
