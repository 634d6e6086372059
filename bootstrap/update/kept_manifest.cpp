#include "update/kept_manifest.hpp"

#include <string_view>

#include "base/file_system.hpp"
#include "base/path.hpp"
#include "update/own_files.hpp"
#include "update/update_step.hpp"

namespace zorvik {
namespace {

// Writes the file only when it does not hold the bytes already: most starts keep what they kept.
Result<> keepFile(const std::string& path, std::string_view bytes) {
    if (const Result<std::string> held = readWholeFile(path); held && *held == bytes) return {};
    return writeFileDurably(path, bytes);
}

}  // namespace

std::string keptManifestPath(const std::string& installDir) { return joinPath({installDir, keptManifestFileName}); }

Result<> keepManifest(const std::string& installDir, const SignedManifest& verified) {
    const std::string path = keptManifestPath(installDir);
    TRY(keepFile(path, verified.document));
    return keepFile(signatureFileOf(path), verified.signature.bytes);
}

std::optional<std::string> keptDocument(const std::string& installDir) {
    Result<std::string> document = readWholeFile(keptManifestPath(installDir));
    if (!document) return std::nullopt;
    return std::move(*document);
}

Result<> dropKeptManifest(const std::string& installDir) {
    const std::string path = keptManifestPath(installDir);
    TRY(removeDurably(signatureFileOf(path)));
    return removeDurably(path);
}

Result<SignedManifest> readKeptManifest(const std::string& installDir, const TrustedKey& trusted) {
    const std::string path = keptManifestPath(installDir);
    UpdateSignature signature(TRY(readWholeFile(signatureFileOf(path))));
    return verifyManifest(std::move(signature), TRY(readWholeFile(path)), trusted);
}

}  // namespace zorvik
