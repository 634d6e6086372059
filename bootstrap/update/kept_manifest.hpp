#pragma once

#include <optional>
#include <string>

#include "base/error.hpp"
#include "openpgp/update_signature.hpp"
#include "update/signed_manifest.hpp"

namespace zorvik {

// The manifest of the last run in which every selected step succeeded, kept in the install
// folder beside its signature, so that a start that cannot reach the server may run it again.
// It is dropped before a run first changes an installed destination, so a kept manifest always
// describes what is installed. The file is "bootstrap.manifest.yml" and its signature file beside it, names that
// begin as the lock's does: the program's own in that folder, not a step's destination.
std::string keptManifestPath(const std::string& installDir);

// Keeps the verified manifest: each file written to a temporary name, flushed and renamed into
// place; a file that holds its bytes already is left alone. The first failure.
Result<> keepManifest(const std::string& installDir, const SignedManifest& verified);

// The kept manifest's document as it is now; none when there is none or it cannot be read.
std::optional<std::string> keptDocument(const std::string& installDir);

// Removes the kept manifest and puts the removal on disk; the first failure.
Result<> dropKeptManifest(const std::string& installDir);

// The kept manifest, checked against the trusted key and decoded; fails when a file is missing
// or unreadable, or as verifyManifest does.
Result<SignedManifest> readKeptManifest(const std::string& installDir, const TrustedKey& trusted);

}  // namespace zorvik
