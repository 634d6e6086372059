#include "update/updater.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "http/update_url.hpp"
#include "platform/env.hpp"
#include "update/kept_manifest.hpp"
#include "update/stale_downloads.hpp"

namespace zorvik {
namespace {

// A log line of the run: local date and time, then the message, on standard error.
void logLine(const std::string& message) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    std::fprintf(stderr, "%s %s\n", stamp, message.c_str());
}

// The install folder becomes the working directory, and is linked from Documents: a failed link
// is only logged.
Result<> enterInstallDir(const std::string& installDir) {
    if (::chdir(installDir.c_str()) != 0) return systemFail("chdir", installDir, errno);
    if (auto linked = InstallCreateLink(installDir); !linked)
        logLine(fmt::format("InstallCreateLink, unexpected error: {}", linked.error().text));
    return {};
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

// True when a prepared step is to install its payload.
Result<bool> installsAny(const std::vector<UpdateStep>& steps) {
    for (const UpdateStep& step : steps)
        if (!TRY(step.IsUpToDate())) return true;
    return false;
}

// The kept manifest's steps for this platform, prepared to run as installed; fails when the
// kept manifest does not verify, does not allow offline starts, or selects a step not installed.
Result<std::vector<UpdateStep>> offlineSteps(const std::string& installDir, const UpdateSource& source) {
    SignedManifest kept = TRY(readKeptManifest(installDir, source.trusted));
    if (!kept.manifest.Offline) return fail("kept manifest does not allow offline starts");
    // The Documents link was made by the run that kept the manifest.
    if (::chdir(installDir.c_str()) != 0) return systemFail("chdir", installDir, errno);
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
    // Here the fallback is taken, or refused for the reason that steps.error() gives.
    if (!steps) return std::unexpected(std::move(failure));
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
    TRY(enterInstallDir(installDir));
    std::vector<UpdateStep> steps = TRY(eligibleSteps(std::move(fetched->manifest.V1)));
    if (Result<> prepared = preRunSteps(ui, steps, installDir, source); !prepared)
        return offlineOr(std::move(prepared.error()), ui, installDir, source);

    std::vector<std::string> destinations = {keptManifestPath(installDir)};
    for (const UpdateStep& step : steps)
        if (step.IsInstall()) destinations.push_back(step.Dst);
    removeStaleDownloads(destinations, source.client->options().overallTimeout);
    // What the kept manifest describes is about to change: until this run has succeeded, a start
    // without the server must not run it over a half-updated install.
    if (TRY(installsAny(steps))) TRY(dropKeptManifest(installDir));
    TRY(runSteps(ui, steps, source));
    // Not keeping it costs only the next offline start; the run itself succeeded.
    if (auto kept = keepManifest(installDir, *fetched); !kept)
        logLine(fmt::format("keepManifest, unexpected error: {}", kept.error().text));
    return {};
}

}  // namespace zorvik
