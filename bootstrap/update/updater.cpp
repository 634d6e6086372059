#include "update/updater.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "base/path.hpp"
#include "base/run_log.hpp"
#include "http/update_url.hpp"
#include "platform/env.hpp"
#include "update/kept_manifest.hpp"
#include "update/key_chain.hpp"
#include "update/manifest_format.hpp"
#include "update/manifest_freshness.hpp"
#include "update/mirrors.hpp"
#include "update/own_files.hpp"
#include "update/stale_downloads.hpp"
#include "update/step_transfers.hpp"

namespace zorvik {
namespace {

// The run's one line on standard error, local date and time before the message; the log gets it too.
void logLine(const std::string& message, const RunLog& log) {
    std::fprintf(stderr, "%s %s\n", localTimeStamp().c_str(), message.c_str());
    log.write(message);
}

// The install folder becomes the working directory: commands run there.
Result<> enterInstallDir(const std::string& installDir) {
    if (::chdir(installDir.c_str()) != 0) return systemFail("chdir", installDir, errno);
    return {};
}

// The install folder linked from Documents; a failed link is only logged.
void linkFromDocuments(const std::string& installDir, const RunLog& log) {
    if (auto linked = InstallCreateLink(installDir); !linked)
        logLine(fmt::format("InstallCreateLink, unexpected error: {}", linked.error().text), log);
}

// The steps meant for this platform, in manifest order; "unsupported OS" when there are none.
Result<std::vector<UpdateStep>> eligibleSteps(std::vector<UpdateStep> steps) {
    std::erase_if(steps, [](const UpdateStep& step) { return !step.IsEligible(); });
    if (steps.empty()) return fail("unsupported OS");
    return steps;
}

// What killed runs left beside the prepared steps' destinations, the kept manifest and the
// serial's file; this release's kept downloads stay.
void removeLeftovers(const std::vector<UpdateStep>& steps, const std::string& installDir, const UpdateSource& source) {
    std::vector<std::string> destinations = {keptManifestPath(installDir), joinPath({installDir, serialFileName}),
                                             joinPath({installDir, keysFileName})};
    std::vector<std::string> kept;
    for (const UpdateStep& step : steps) {
        if (!step.IsInstall()) continue;
        destinations.push_back(step.Dst);
        kept.push_back(keptDownloadOf(step.Dst, step.fileSignature));
    }
    removeStaleDownloads(destinations, kept, source.client->options().overallTimeout);
}

// True when the kept manifest, another than this run's, may describe a later start's install: one
// of a higher serial (none is below any), or, once this run has released its lock and another
// start may have run meanwhile, any but the one this run found or left; or when a later start
// has accepted a higher serial since.
bool keptMayBeLater(const std::optional<std::string>& kept, const std::string& installDir, const SignedManifest& ours,
                    const std::optional<std::string>& found, const UpdateSource& source) {
    if (!source.lock->IsHeld() && kept != found) return true;
    const Result<SignedManifest> verified = readKeptManifest(installDir, source.trusted);
    if (verified && verified->manifest.Serial.value_or(0) > ours.manifest.Serial.value_or(0)) return true;
    return !checkSerial(ours.manifest, installDir);
}

// Keeps the run's manifest unless the kept one may be a later start's. Most starts find their own
// release kept already, and check nothing more. Not keeping it costs only the next offline start;
// the run itself succeeded.
void keepUnlessLater(const std::string& installDir, const SignedManifest& ours, const std::optional<std::string>& found,
                     const UpdateSource& source) {
    const std::optional<std::string> kept = keptDocument(installDir);
    if (kept != ours.document && keptMayBeLater(kept, installDir, ours, found, source)) {
        source.log.write("manifest not kept: the kept one may be a later start's");
        return;
    }
    if (auto written = keepManifest(installDir, ours); !written)
        logLine(fmt::format("keepManifest, unexpected error: {}", written.error().text), source.log);
}

// Drops the kept manifest when it is another release than this run's, so that a start without
// the server cannot go back to it, unless it is no longer the one this run found: another start
// may have kept a newer one meanwhile. A failed drop costs a line in the log, as a kept manifest
// that cannot be written does.
void dropOtherKept(const std::string& installDir, const SignedManifest& ours, std::optional<std::string>& found,
                   const RunLog& log) {
    if (!found || *found == ours.document || keptDocument(installDir) != found) return;
    if (auto dropped = dropKeptManifest(installDir); !dropped)
        logLine(fmt::format("dropKeptManifest, unexpected error: {}", dropped.error().text), log);
    found.reset();
}

// The kept manifest's steps for this platform, prepared to run as installed. The manifest this
// start verified decides whether they may run; without one, the kept manifest does. Fails when they may not, or when
// the kept manifest does not verify, has expired, or selects a step not installed.
Result<std::vector<UpdateStep>> offlineSteps(const Manifest* fresh, const std::string& installDir,
                                             const UpdateSource& source) {
    // A release that reached the player may withdraw the permission the kept one gave.
    if (fresh && !fresh->Offline) return fail("manifest does not allow offline starts");
    SignedManifest kept = TRY(readKeptManifest(installDir, source.trusted));
    if (!fresh && !kept.manifest.Offline) return fail("kept manifest does not allow offline starts");
    // Without the server an attacker could hold a player on the kept release for ever; its
    // expiry bounds that as it bounds a served one.
    TRY(checkExpiry(kept.manifest));
    // The Documents link was made by the run that kept the manifest.
    TRY(enterInstallDir(installDir));
    std::vector<UpdateStep> steps = TRY(eligibleSteps(std::move(kept.manifest.V1)));
    for (UpdateStep& step : steps) TRY(step.PreRunOffline(installDir, source));
    return steps;
}

// The offline fallback, for a failure while fetching the manifest (fresh is then none) or the
// steps' signatures: a server that could not be had runs the kept manifest's steps instead, when
// they may run; otherwise the failure stands unchanged.
Result<> offlineOr(Error failure, const Manifest* fresh, UpdateUI& ui, const std::string& installDir,
                   const UpdateSource& source) {
    if (!failure.isUnreachable()) return std::unexpected(std::move(failure));
    Result<std::vector<UpdateStep>> steps = offlineSteps(fresh, installDir, source);
    if (!steps) {
        source.log.write(fmt::format("offline start refused: {}", steps.error().text));
        return std::unexpected(std::move(failure));
    }
    source.log.write(fmt::format("offline start: {}", failure.text));
    // The kept manifest's steps are all installed: nothing is fetched.
    StepTransfers transfers(*steps, source);
    return transfers.run(ui, {});
}

// The base URL of a content server.
std::string serverBase(std::string_view server) { return fmt::format("https://{}", server); }

// The manifest from the first of the bases that serves it, its signature and then the document
// from the same one, verified; the next base is asked when one cannot be had. A base other than
// the first built-in server's is named in the log. Checked against the trusted key, or through
// the chain of key sets on the base that served it when there is one. Fails as firstAnswer
// does, or as the check.
Result<SignedManifest> manifestFrom(const std::vector<std::string>& bases, const UpdateSource& source,
                                    KeyChain* keys = nullptr) {
    std::vector<std::string> urls;
    for (const std::string& base : bases) urls.push_back(onMirror(base, fmt::format("/{}", manifestServerPath)));
    auto [fetched, from] = TRY(firstAnswer(urls, [&](const UpdateURL& url) -> HostResult<SignedManifest> {
        UpdateSignature signature(TRY(url.DownloadSignature(*source.client)));
        std::string document =
            TRY(url.WithSuffix(signature.Suffix()).DownloadToPayload(*source.client, ErrorStatus::Unavailable));
        return SignedManifest{std::move(signature), std::move(document), {}};
    }));
    if (bases[from] != serverBase(source.servers.front()))
        source.log.write(fmt::format("manifest from {}", bases[from]));
    if (keys) return keys->verifyManifest(std::move(fetched.signature), std::move(fetched.document), bases[from]);
    return verifyManifest(std::move(fetched.signature), std::move(fetched.document), source.trusted);
}

// A manifest a mirror may stand in with: one that would pass this start's checks.
Result<> checkMirrored(const Result<SignedManifest>& mirrored, const std::string& installDir) {
    if (!mirrored) return std::unexpected(mirrored.error());
    TRY(checkExpiry(mirrored->manifest));
    return checkSerial(mirrored->manifest, installDir);
}

// When no built-in server could be had, the mirrors of the kept manifest (verified) serve the
// manifest. The servers' failure stands when there are none, or none of them serves a manifest
// this start could run: a mirror that lags behind must not cost a start the kept manifest allows
// without the server.
Result<SignedManifest> keptMirrorsOr(Error failure, const std::string& installDir, const UpdateSource& source,
                                     KeyChain& keys) {
    if (!failure.isUnreachable()) return std::unexpected(std::move(failure));
    const Result<SignedManifest> kept = readKeptManifest(installDir, source.trusted);
    if (!kept || kept->manifest.Mirrors.empty()) return std::unexpected(std::move(failure));
    Result<SignedManifest> mirrored = manifestFrom(kept->manifest.Mirrors, source, &keys);
    if (Result<> usable = checkMirrored(mirrored, installDir); !usable) {
        source.log.write(fmt::format("manifest from mirrors refused: {}", usable.error().text));
        return std::unexpected(std::move(failure));
    }
    return mirrored;
}

// What the steps fetch from: the source, with the verified manifest's mirrors for what lies on
// the content servers, over a client that offers HTTP/2 when the manifest allows it.
UpdateSource forSteps(const UpdateSource& source, const Manifest& manifest) {
    UpdateSource steps = source;
    steps.mirrors = Mirrors(source.servers, manifest.Mirrors);
    if (manifest.Http2) steps.client = &source.client->offeringHttp2();
    return steps;
}

// The manifest from the built-in servers, in their order.
Result<SignedManifest> builtInManifest(const UpdateSource& source, KeyChain* keys = nullptr) {
    if (source.servers.empty()) return fail("no content server");
    std::vector<std::string> bases;
    for (const std::string& server : source.servers) bases.push_back(serverBase(server));
    return manifestFrom(bases, source, keys);
}

}  // namespace

Result<SignedManifest> ManifestDownload(const UpdateSource& source) { return builtInManifest(source); }

Result<> Update(UpdateUI& ui, const std::string& installDir, const UpdateSource& given) {
    ui.SetProgress("", 0, 1);
    UpdateSource source = given;
    // From here the source trusts the newest key set this install reached, and only it.
    KeyChain keys(installDir, source);
    Result<SignedManifest> fetched = builtInManifest(source, &keys);
    if (!fetched) fetched = keptMirrorsOr(std::move(fetched.error()), installDir, source, keys);
    if (!fetched) return offlineOr(std::move(fetched.error()), nullptr, ui, installDir, source);
    TRY(checkExpiry(fetched->manifest));
    // Recorded before any step runs: a release whose steps an attacker makes fail still bars
    // every older one, and an equal serial lets the same release be tried again.
    TRY(acceptSerial(fetched->manifest, installDir, source.log));
    std::optional<std::string> found = keptDocument(installDir);
    // A release that withdraws offline starts withdraws them for good, also from a start that
    // never reaches it again.
    if (!fetched->manifest.Offline) dropOtherKept(installDir, *fetched, found, source.log);
    TRY(enterInstallDir(installDir));
    linkFromDocuments(installDir, source.log);
    const UpdateSource stepSource = forSteps(source, fetched->manifest);
    std::vector<UpdateStep> steps = TRY(eligibleSteps(std::move(fetched->manifest.V1)));
    StepTransfers transfers(steps, stepSource);
    if (Result<> prepared = transfers.prepare(ui, installDir); !prepared) {
        // Nothing of this release's may still be written while the kept one runs.
        transfers.stop();
        return offlineOr(std::move(prepared.error()), &fetched->manifest, ui, installDir, source);
    }

    removeLeftovers(steps, installDir, source);
    // Until this run has succeeded, a start without the server may run the kept manifest only
    // over the install it describes, and only while no newer release has had its turn: it goes
    // before the first change to an installed destination, and before the first command of
    // another release. A download cut before either leaves the previous release whole and
    // playable.
    const BeforeChange dropKept = [&](Change change) -> Result<> {
        if (change == Change::Command) {
            dropOtherKept(installDir, *fetched, found, source.log);
            return {};
        }
        TRY(dropKeptManifest(installDir));
        found.reset();
        return {};
    };
    TRY(transfers.run(ui, dropKept));
    keepUnlessLater(installDir, *fetched, found, source);
    return {};
}

}  // namespace zorvik
