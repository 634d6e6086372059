#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "openpgp/update_signature.hpp"
#include "update/payload_download.hpp"

namespace zorvik {

struct UpdateSource;
class UpdateUI;

// What a step is about to do that an offline start over the previous release must know of.
enum class Change {
    Install,  // its payload is downloaded and checked, and is about to change its destination
    Command,  // its command is about to run or launch
};
// Called just before each change; its failure stops the step there.
using BeforeChange = std::function<Result<>(Change)>;

struct UpdateStep;
// A step's payload downloaded and checked: the download, which owns its file, and the file.
struct FetchedPayload {
    std::unique_ptr<PayloadDownload> download;
    VerifiedPayload payload;
};
// Gives an install step's payload once its install needs it, perhaps fetched ahead; the
// failure of its download or check.
using PayloadFetch = std::function<Result<FetchedPayload>(const UpdateStep&)>;

// The file that records the signature of the payload installed at dst: dst followed by ".gpg".
std::string signatureFileOf(std::string_view dst);
// The file that keeps the bytes of the payload with that signature while it downloads, across
// runs: dst, ".", the signature's digest in hexadecimal. Bytes under this name are never
// another release's.
std::string keptDownloadOf(std::string_view dst, const UpdateSignature& signature);

// One step of the manifest: an optional payload to install and an optional command to run,
// meant for the platforms named in IfOS (all when empty).
struct UpdateStep {
    std::string Src;                   // payload URL; empty: nothing to install
    std::string Dst;                   // where the payload goes; may hold placeholders
    std::vector<std::string> Command;  // program and arguments; empty: nothing to run
    bool Fork = false;                 // launch detached instead of waiting for the end
    std::vector<std::string> IfOS;     // platform tags the step is meant for
    std::string Sig;                   // SHA3-256 of the payload's signature, lower-case hex; empty: not pinned
    std::optional<std::int64_t> Size;  // the payload's exact length
    // SHA3-256 of the payload's file index (<Src>.index), lower-case hex; empty: none. Only beside Sig.
    std::string Index;
    UpdateSignature fileSignature;  // the payload's signature once fetched; never decoded

    // True when IfOS is empty or shares a tag with the build's platform.
    bool IsEligible() const;
    // True when the step names both a payload and its destination.
    bool IsInstall() const;
    // True when the step pins no signature or the signature's digest is the one it pins.
    bool SigMatches(const UpdateSignature& signature) const;
    // True when the step has a file index and its destination keeps the one it was installed
    // from: a changed payload is then fetched by frames first, not whole.
    bool MayPatch() const;

    // Replaces the placeholders in Command, and in Dst of an install step, whose destination is
    // then refused when it is one of the program's own files (checkNotOwnFile); touches neither
    // the network nor the disk, so the maker's check of a release runs it too.
    Result<> ResolvePlaceholders(const std::string& installDir, std::string_view bootstrap);
    // Resolves the placeholders and creates the destination's folder; when the step pins the
    // signature already recorded, takes the record as the fetched signature. True when the
    // payload's signature must still be fetched (FetchSignature), false when the step installs
    // nothing or its pinned record was taken. Fails as ResolvePlaceholders does, or with the
    // folder's or the record's failure.
    Result<bool> PreRunLocally(const std::string& installDir, const UpdateSource& source);
    // The payload's signature as the server has it, from the source's mirrors when its server
    // fails it (a fetched signature not the pinned one included); the fetch's failure, or, when
    // it is not the pinned one, that.
    Result<UpdateSignature> FetchSignature(const UpdateSource& source) const;
    // Prepares the step for a run without the network: replaces the placeholders and takes the
    // payload as installed, its recorded signature for the fetched one, and its tree as it is. Fails with the signature
    // file's read failure, or with "not installed" when an install step has no recorded signature.
    Result<> PreRunOffline(const std::string& installDir, const UpdateSource& source);
    // True when the step installs nothing or its signature file holds the fetched signature;
    // the signature file's read failure.
    Result<bool> IsUpToDate() const;
    // Installs the payload if its signature changed, the payload as fetch gives it, then runs
    // or launches the command; the first failure.
    Result<> Run(UpdateUI& ui, const UpdateSource& source, const BeforeChange& beforeChange, const PayloadFetch& fetch);

private:
    // Replaces the placeholders in Command, and in Dst of an install step.
    void replacePlaceholders(const std::string& installDir, std::string_view bootstrap);
    // The text with "%INSTALLDIR%" and then "%BOOTSTRAP%" replaced.
    std::string preReplace(std::string_view text, const std::string& installDir, std::string_view bootstrap) const;
    // Downloads, verifies and installs the payload unless its signature file holds the fetched
    // signature already; records the signature once the payload is on disk, after removing the
    // old record before the destination is touched. A step with a file index is updated by
    // frames first, and repaired when up to date; either's failure is logged and the payload
    // installed whole instead.
    Result<> runInstall(const UpdateSource& source, const BeforeChange& beforeChange, const PayloadFetch& fetch);
    // Puts the fetched payload in place, keeps its file index if it has one (a failure there is
    // only logged), and records its signature.
    Result<> install(FetchedPayload fetched, const UpdateSource& source, const BeforeChange& beforeChange);
};

}  // namespace zorvik
