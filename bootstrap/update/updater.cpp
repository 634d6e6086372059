#include "update/updater.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/path.hpp"
#include "http/update_url.hpp"
#include "platform/env.hpp"
#include "update/kept_manifest.hpp"
#include "update/manifest_freshness.hpp"
#include "update/own_files.hpp"
#include "update/stale_downloads.hpp"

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

Result<> preRunSteps(UpdateUI& ui, std::vector<UpdateStep>& steps, const std::string& installDir,
                     const UpdateSource& source) {
    const double stages = static_cast<double>(steps.size()) + 1;
    for (size_t i = 0; i < steps.size(); ++i) {
        ui.SetProgress("", static_cast<double>(i + 1), stages);
        TRY(steps[i].PreRun(installDir, source));
    }
    return {};
}

Result<> runSteps(UpdateUI& ui, std::vector<UpdateStep>& steps, const UpdateSource& source) {
    ui.SetProgress("", 1, 1);
    for (UpdateStep& step : steps) TRY(step.Run(ui, source));
    return {};
}

// What killed runs left beside the prepared steps' destinations, the kept manifest and the
// serial's file; this release's kept downloads stay.
void removeLeftovers(const std::vector<UpdateStep>& steps, const std::string& installDir, const UpdateSource& source) {
    std::vector<std::string> destinations = {keptManifestPath(installDir), joinPath({installDir, serialFileName})};
    std::vector<std::string> kept;
    for (const UpdateStep& step : steps) {
        if (!step.IsInstall()) continue;
        destinations.push_back(step.Dst);
        kept.push_back(keptDownloadOf(step.Dst, step.fileSignature));
    }
    removeStaleDownloads(destinations, kept, source.client->options().overallTimeout);
}

// True when a prepared step is to install its payload.
Result<bool> installsAny(const std::vector<UpdateStep>& steps) {
    for (const UpdateStep& step : steps)
        if (!TRY(step.IsUpToDate())) return true;
    return false;
}

// The kept manifest's steps for this platform, prepared to run as installed; fails when the
// kept manifest does not verify, does not allow offline starts, has expired, or selects a step
// not installed.
Result<std::vector<UpdateStep>> offlineSteps(const std::string& installDir, const UpdateSource& source) {
    SignedManifest kept = TRY(readKeptManifest(installDir, source.trusted));
    if (!kept.manifest.Offline) return fail("kept manifest does not allow offline starts");
    // Without the server an attacker could hold a player on the kept release for ever; its
    // expiry bounds that as it bounds a served one.
    TRY(checkExpiry(kept.manifest));
    // The Documents link was made by the run that kept the manifest.
    TRY(enterInstallDir(installDir));
    std::vector<UpdateStep> steps = TRY(eligibleSteps(std::move(kept.manifest.V1)));
    for (UpdateStep& step : steps) TRY(step.PreRunOffline(installDir, source));
    return steps;
}

// The offline fallback, for a failure while fetching the manifest or the steps' signatures: a
// network failure runs the kept manifest's steps instead, when they may run; otherwise the
// failure stands unchanged.
Result<> offlineOr(Error failure, UpdateUI& ui, const std::string& installDir, const UpdateSource& source) {
    if (!failure.isNetwork()) return std::unexpected(std::move(failure));
    Result<std::vector<UpdateStep>> steps = offlineSteps(installDir, source);
    if (!steps) {
        source.log.write(fmt::format("offline start refused: {}", steps.error().text));
        return std::unexpected(std::move(failure));
    }
    source.log.write(fmt::format("offline start: {}", failure.text));
    return runSteps(ui, *steps, source);
}

}  // namespace

Result<SignedManifest> ManifestDownload(const UpdateSource& source) {
    const UpdateURL manifestURL = NewUpdateURL(fmt::format("https://{}/bootstrap/manifest.yml", source.server));
    UpdateSignature signature(TRY(manifestURL.DownloadSignature(*source.client)));
    std::string document = TRY(manifestURL.WithSuffix(signature.Suffix()).DownloadToPayload(*source.client));
    return verifyManifest(std::move(signature), std::move(document), source.trusted);
}

Result<> Update(UpdateUI& ui, const std::string& installDir, const UpdateSource& source) {
    ui.SetProgress("", 0, 1);
    Result<SignedManifest> fetched = ManifestDownload(source);
    if (!fetched) return offlineOr(std::move(fetched.error()), ui, installDir, source);
    TRY(checkExpiry(fetched->manifest));
    // Recorded before any step runs: a release whose steps an attacker makes fail still bars
    // every older one, and an equal serial lets the same release be tried again.
    TRY(acceptSerial(fetched->manifest, installDir, source.log));
    TRY(enterInstallDir(installDir));
    linkFromDocuments(installDir, source.log);
    std::vector<UpdateStep> steps = TRY(eligibleSteps(std::move(fetched->manifest.V1)));
    if (Result<> prepared = preRunSteps(ui, steps, installDir, source); !prepared)
        return offlineOr(std::move(prepared.error()), ui, installDir, source);

    removeLeftovers(steps, installDir, source);
    // What the kept manifest describes is about to change: until this run has succeeded, a start
    // without the server must not run it over a half-updated install.
    if (TRY(installsAny(steps))) TRY(dropKeptManifest(installDir));
    TRY(runSteps(ui, steps, source));
    // Not keeping it costs only the next offline start; the run itself succeeded.
    if (auto kept = keepManifest(installDir, *fetched); !kept)
        logLine(fmt::format("keepManifest, unexpected error: {}", kept.error().text), source.log);
    return {};
}

}  // namespace zorvik
