#include "update/updater.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "http/update_url.hpp"
#include "platform/env.hpp"
#include "update/manifest.hpp"
#include "update/manifest_freshness.hpp"
#include "update/stale_downloads.hpp"

namespace zorvik {
namespace {

// The run's one line on standard error, local date and time before the message; the log gets it too.
void logLine(const std::string& message, const RunLog& log) {
    std::fprintf(stderr, "%s %s\n", localTimeStamp().c_str(), message.c_str());
    log.write(message);
}

}  // namespace

Result<Manifest> ManifestDownload(const UpdateSource& source) {
    const UpdateURL manifestURL = NewUpdateURL(fmt::format("https://{}/bootstrap/manifest.yml", source.server));
    const UpdateSignature signature(TRY(manifestURL.DownloadSignature(*source.client)));
    const std::string document = TRY(manifestURL.WithSuffix(signature.Suffix()).DownloadToPayload(*source.client));
    TRY(signature.VerifyPayload(document, source.trusted));
    return decodeManifest(document);
}

Result<> Update(UpdateUI& ui, const std::string& installDir, const UpdateSource& source) {
    ui.SetProgress("", 0, 1);
    Manifest manifest = TRY(ManifestDownload(source));
    TRY(checkExpiry(manifest));
    // Recorded before any step runs: a release whose steps an attacker makes fail still bars
    // every older one, and an equal serial lets the same release be tried again.
    TRY(acceptSerial(manifest, installDir));
    std::vector<UpdateStep>& steps = manifest.V1;
    if (::chdir(installDir.c_str()) != 0) return systemFail("chdir", installDir, errno);
    if (auto linked = InstallCreateLink(installDir); !linked)
        logLine(fmt::format("InstallCreateLink, unexpected error: {}", linked.error().text), source.log);

    std::erase_if(steps, [](const UpdateStep& step) { return !step.IsEligible(); });
    if (steps.empty()) return fail("unsupported OS");

    const double stages = static_cast<double>(steps.size()) + 1;
    for (size_t i = 0; i < steps.size(); ++i) {
        ui.SetProgress("", static_cast<double>(i + 1), stages);
        TRY(steps[i].PreRun(installDir, source));
    }
    ui.SetProgress("", 1, 1);
    std::vector<std::string> destinations;
    std::vector<std::string> kept;
    for (const UpdateStep& step : steps) {
        if (!step.IsInstall()) continue;
        destinations.push_back(step.Dst);
        kept.push_back(keptDownloadOf(step.Dst, step.fileSignature));
    }
    removeStaleDownloads(destinations, kept, source.client->options().overallTimeout);
    for (UpdateStep& step : steps) TRY(step.Run(ui, source));
    return {};
}

}  // namespace zorvik
