#include "update/update_step.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include "archive/unpack.hpp"
#include "base/background_sink.hpp"
#include "base/file_reader.hpp"
#include "base/file_system.hpp"
#include "base/path.hpp"
#include "base/remove_on_exit.hpp"
#include "base/temporary_path.hpp"
#include "http/update_url.hpp"
#include "platform/exec.hpp"
#include "platform/flush_installed.hpp"
#include "platform/platform_tags.hpp"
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

// Another process of the player's could change the file between its check and its install;
// most such changes alter its size.
Result<> expectSize(const UniqueFd& file, std::int64_t checked, const std::string& path) {
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return systemFail("fstat", path, errno);
    if (status.st_size != checked) return fail(fmt::format("download changed after its signature check: {}", path));
    return {};
}

}  // namespace

std::string signatureFileOf(std::string_view dst) { return fmt::format("{}.gpg", dst); }

bool UpdateStep::IsEligible() const {
    if (IfOS.empty()) return true;
    const auto platform = platformTags.find(OSArch());
    if (platform == platformTags.end()) return false;
    return std::ranges::find_first_of(IfOS, platform->second) != IfOS.end();
}

bool UpdateStep::IsInstall() const { return !Src.empty() && !Dst.empty(); }

std::string UpdateStep::preReplace(std::string_view text, const std::string& installDir,
                                   std::string_view bootstrap) const {
    return replaceAll(replaceAll(text, "%INSTALLDIR%", installDir), "%BOOTSTRAP%", bootstrap);
}

void UpdateStep::replacePlaceholders(const std::string& installDir, std::string_view bootstrap) {
    for (std::string& part : Command) part = preReplace(part, installDir, bootstrap);
    if (IsInstall()) Dst = preReplace(Dst, installDir, bootstrap);
}

Result<> UpdateStep::PreRun(const std::string& installDir, const UpdateSource& source) {
    replacePlaceholders(installDir, *source.bootstrapFile);
    if (!IsInstall()) return {};
    TRY(makeDirectories(dirName(Dst)));
    fileSignature = UpdateSignature(TRY(NewUpdateURL(Src).DownloadSignature(*source.client)));
    return {};
}

Result<> UpdateStep::PreRunOffline(const std::string& installDir, const UpdateSource& source) {
    replacePlaceholders(installDir, *source.bootstrapFile);
    if (!IsInstall()) return {};
    // The program writes no empty record: an empty one means none.
    fileSignature = TRY(UpdateSignatureFromFile(signatureFileOf(Dst)));
    if (fileSignature.bytes.empty()) return fail(fmt::format("not installed: {}", Dst));
    return {};
}

Result<bool> UpdateStep::IsUpToDate() const {
    if (!IsInstall()) return true;
    return TRY(UpdateSignatureFromFile(signatureFileOf(Dst))) == fileSignature;
}

Result<> UpdateStep::Run(UpdateUI& ui, const UpdateSource& source) {
    if (IsInstall()) TRY(runInstall(ui, source));
    if (Command.empty()) return {};
    ui.SetProgress("", 1, 1);
    if (!Fork) return runCommand(Command);
    // The launched client must not keep the lock: the next start may take it while it runs.
    source.lock->Release();
    TRY(ExecNohupStart(Wait::No, Command));
    std::this_thread::sleep_for(forkPause);
    return {};
}

Result<> UpdateStep::runInstall(UpdateUI& ui, const UpdateSource& source) {
    if (TRY(IsUpToDate())) return {};
    const std::string signatureFile = signatureFileOf(Dst);

    ui.SetProgress("", 0, 1);
    const std::string download = temporaryPathOf(Dst);
    const RemoveOnExit removeDownload(download);
    UniqueFd payload = TRY(downloadVerified(ui, source, download));
    // Without a record, an install cut short is redone at the next start, whatever the server
    // serves then: also an older release, whose signature the record would hold.
    TRY(removeDurably(signatureFile));
    TRY(installPayload(Src, std::move(payload), download, Dst));
    TRY(flushInstalled(Dst));
    return writeFileDurably(signatureFile, fileSignature.bytes);
}

Result<UniqueFd> UpdateStep::downloadVerified(UpdateUI& ui, const UpdateSource& source,
                                              const std::string& download) const {
    const UpdateURL url = NewUpdateURL(Src).WithSuffix(fileSignature.Suffix());
    // The payload is digested on a thread of its own as it is written, so that checking it
    // needs no second read of the file and no time after the download; the check still ends,
    // over exactly the bytes written, before anything is installed. A signature that cannot be
    // checked fails only after the download, as reading the file back would.
    Result<openpgp::DetachedVerifier> check = fileSignature.StartVerify(source.trusted);
    BackgroundSink digesting([&check](std::string_view bytes) {
        if (check) check->update(bytes);
    });
    std::int64_t checked = 0;
    UniqueFd payload = TRY(url.DownloadToFile(
        download, [&ui](double fraction) { ui.SetProgress("", fraction, 1); }, *source.client,
        [&](std::string_view bytes) {
            checked += static_cast<std::int64_t>(bytes.size());
            digesting.write(bytes);
        }));
    digesting.finish();
    if (!check) return std::unexpected(std::move(check.error()));
    TRY(check->finish());
    TRY(expectSize(payload, checked, download));
    return payload;
}

}  // namespace zorvik
