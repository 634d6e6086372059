#include "update/update_step.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "archive/unpack.hpp"
#include "base/file_reader.hpp"
#include "base/file_system.hpp"
#include "base/path.hpp"
#include "base/quote.hpp"
#include "base/run_log.hpp"
#include "base/temporary_path.hpp"
#include "base/unique_fd.hpp"
#include "http/update_url.hpp"
#include "platform/exec.hpp"
#include "platform/flush_installed.hpp"
#include "platform/platform_tags.hpp"
#include "update/frame_update.hpp"
#include "update/install_record.hpp"
#include "update/mirrors.hpp"
#include "update/own_files.hpp"
#include "update/payload_download.hpp"
#include "update/pin_failures.hpp"
#include "update/update_source.hpp"
#include "update/update_ui.hpp"

namespace zorvik {
namespace {

// A detached launch gets this long to show itself before the run goes on.
constexpr auto forkPause = std::chrono::seconds(1);

// Every occurrence, left to right, without scanning inserted text again.
std::string replaceAll(std::string_view text, std::string_view placeholder, std::string_view value) {
    std::string replaced;
    for (size_t at = 0;;) {
        const size_t found = text.find(placeholder, at);
        replaced += text.substr(at, found - at);
        if (found == std::string_view::npos) return replaced;
        replaced += value;
        at = found + placeholder.size();
    }
}

// Puts the verified download in place: archives by the ending of their URL, unpacked from the
// descriptor that was written, anything else by renaming it onto the destination.
Result<> installPayload(const std::string& src, UniqueFd payload, const std::string& download, const std::string& dst) {
    if (const Unpacker unpacker = unpackerFor(src)) {
        FileReader archive(std::move(payload), download);
        return unpacker(archive, dst);
    }
    if (::rename(download.c_str(), dst.c_str()) != 0)
        return systemFail("rename", fmt::format("{} {}", download, dst), errno);
    return {};
}

// Each part quoted, so that a part's blanks and control characters show.
std::string commandText(const std::vector<std::string>& command) {
    std::string text;
    for (const std::string& part : command) text += (text.empty() ? "" : " ") + quoted(part);
    return text;
}

// Writes what came of running or launching the command, its success or its failure's text.
Result<> logOutcome(const RunLog& log, std::string_view how, const std::vector<std::string>& command,
                    std::string_view success, Result<> outcome) {
    log.write(fmt::format("{} {}: {}", how, commandText(command), outcome ? success : outcome.error().text));
    return outcome;
}

}  // namespace

std::string signatureFileOf(std::string_view dst) { return fmt::format("{}.gpg", dst); }

std::string keptDownloadOf(std::string_view dst, const UpdateSignature& signature) {
    return keptPathOf(dst, std::string_view(signature.Suffix()).substr(1));
}

bool UpdateStep::IsEligible() const {
    if (IfOS.empty()) return true;
    const auto platform = platformTags.find(OSArch());
    if (platform == platformTags.end()) return false;
    return std::ranges::find_first_of(IfOS, platform->second) != IfOS.end();
}

bool UpdateStep::IsInstall() const { return !Src.empty() && !Dst.empty(); }

bool UpdateStep::SigMatches(const UpdateSignature& signature) const {
    return Sig.empty() || signature.Suffix() == "?" + Sig;
}

bool UpdateStep::MayPatch() const { return !Index.empty() && keepsIndex(Dst); }

std::string UpdateStep::preReplace(std::string_view text, const std::string& installDir,
                                   std::string_view bootstrap) const {
    return replaceAll(replaceAll(text, "%INSTALLDIR%", installDir), "%BOOTSTRAP%", bootstrap);
}

void UpdateStep::replacePlaceholders(const std::string& installDir, std::string_view bootstrap) {
    for (std::string& part : Command) part = preReplace(part, installDir, bootstrap);
    if (IsInstall()) Dst = preReplace(Dst, installDir, bootstrap);
}

Result<> UpdateStep::ResolvePlaceholders(const std::string& installDir, std::string_view bootstrap) {
    replacePlaceholders(installDir, bootstrap);
    if (!IsInstall()) return {};
    return checkNotOwnFile(Dst, installDir);
}

Result<bool> UpdateStep::PreRunLocally(const std::string& installDir, const UpdateSource& source) {
    TRY(ResolvePlaceholders(installDir, *source.bootstrapFile));
    if (!IsInstall()) return false;
    TRY(makeDirectories(dirName(Dst)));
    if (!Sig.empty()) {
        // The record is what the manifest pins: the payload is up to date without asking.
        UpdateSignature recorded = TRY(UpdateSignatureFromFile(signatureFileOf(Dst)));
        if (SigMatches(recorded)) {
            fileSignature = std::move(recorded);
            return false;
        }
    }
    return true;
}

Result<UpdateSignature> UpdateStep::FetchSignature(const UpdateSource& source) const {
    const auto fetch = [&](const UpdateURL& url) -> HostResult<UpdateSignature> {
        UpdateSignature signature(TRY(url.DownloadSignature(*source.client)));
        if (!SigMatches(signature)) return wrongBytes(signatureNotPinned(Src));
        return signature;
    };
    return source.mirrors.fetch(Src, fmt::format("install {}: signature", Dst), source.log, fetch);
}

Result<> UpdateStep::PreRunOffline(const std::string& installDir, const UpdateSource& source) {
    replacePlaceholders(installDir, *source.bootstrapFile);
    if (!IsInstall()) return {};
    // Without the server nothing could be repaired: the tree runs as it is.
    Index.clear();
    // The program writes no empty record: an empty one means none.
    fileSignature = TRY(UpdateSignatureFromFile(signatureFileOf(Dst)));
    if (fileSignature.bytes.empty()) return fail(fmt::format("not installed: {}", escapedControls(Dst)));
    return {};
}

Result<bool> UpdateStep::IsUpToDate() const {
    if (!IsInstall()) return true;
    return TRY(UpdateSignatureFromFile(signatureFileOf(Dst))) == fileSignature;
}

Result<> UpdateStep::Run(UpdateUI& ui, const UpdateSource& source, const BeforeChange& beforeChange,
                         const PayloadFetch& fetch) {
    if (IsInstall()) TRY(runInstall(source, beforeChange, fetch));
    if (Command.empty()) return {};
    if (beforeChange) TRY(beforeChange(Change::Command));
    ui.SetProgress("", 1, 1);
    if (!Fork) return logOutcome(source.log, "run", Command, "exit status 0", runCommand(Command));
    // The launched client must not keep the lock: the next start may take it while it runs.
    source.lock->Release();
    TRY(logOutcome(source.log, "launch", Command, "started", ExecNohupStart(Wait::No, Command)));
    std::this_thread::sleep_for(forkPause);
    return {};
}

Result<> UpdateStep::runInstall(const UpdateSource& source, const BeforeChange& beforeChange,
                                const PayloadFetch& fetch) {
    if (TRY(IsUpToDate())) {
        source.log.write(fmt::format("install {}: up to date", Dst));
        if (Index.empty()) return {};
        const Result<> repaired = repairByFrames(*this, source);
        if (repaired) return {};
        source.log.write(fmt::format("install {}: repair failed: {}", Dst, repaired.error().text));
    } else if (MayPatch()) {
        const Result<bool> patched = updateByFrames(*this, source, beforeChange);
        if (patched && *patched) return {};
        if (!patched)
            source.log.write(fmt::format("install {}: update by frames failed: {}", Dst, patched.error().text));
    }
    return install(TRY(fetch(*this)), source, beforeChange);
}

Result<> UpdateStep::install(FetchedPayload fetched, const UpdateSource& source, const BeforeChange& beforeChange) {
    if (beforeChange) TRY(beforeChange(Change::Install));
    const std::string signatureFile = signatureFileOf(Dst);
    // Without a record, an install cut short is redone at the next start, whatever the server
    // serves then: also an older release, whose signature the record would hold.
    TRY(removeDurably(signatureFile));
    TRY(installPayload(Src, std::move(fetched.payload.file), fetched.download->path(), Dst));
    TRY(flushInstalled(Dst));
    // Without it the next release is fetched whole, as today's was.
    if (!Index.empty())
        if (Result<> kept = keepFileIndex(*this, source); !kept)
            source.log.write(fmt::format("install {}: index not kept: {}", Dst, kept.error().text));
    TRY(writeFileDurably(signatureFile, fileSignature.bytes));
    source.log.write(fmt::format("install {}: {} bytes", Dst, fetched.payload.size));
    return {};
}

}  // namespace zorvik
