#include "update/update_step.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "archive/unpack.hpp"
#include "base/background_sink.hpp"
#include "base/file_system.hpp"
#include "base/path.hpp"
#include "base/unique_dir.hpp"
#include "http/update_url.hpp"
#include "platform/env.hpp"
#include "platform/exec.hpp"
#include "platform/platform_tags.hpp"
#include "platform/single_instance_lock.hpp"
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

// Removes the temporary download on every way out of an install.
class RemoveOnExit {
public:
    explicit RemoveOnExit(std::string path) : path_(std::move(path)) {}
    ~RemoveOnExit() { ::unlink(path_.c_str()); }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

private:
    std::string path_;
};

// A temporary download is named after its destination: Dst, ".", the time in decimal digits.
bool isTemporaryDownloadOf(std::string_view name, std::string_view dstName) {
    if (!name.starts_with(dstName) || name.size() < dstName.size() + 2 || name[dstName.size()] != '.') return false;
    return std::ranges::all_of(name.substr(dstName.size() + 1), [](char c) { return c >= '0' && c <= '9'; });
}

// Temporary downloads of killed runs would otherwise pile up beside the destination, start
// after start. Only those older than a whole request can be removed: a run still inside its
// limit (a launched client's start, say) may be writing one. Failures leave a file in place.
void removeStaleDownloads(const std::string& dst, std::chrono::milliseconds maxAge) {
    const std::string folder = dirName(dst);
    const std::string dstName = dst.substr(dst.rfind('/') + 1);
    const UniqueDir dir(::opendir(folder.c_str()));
    if (!dir) return;
    const time_t oldest = ::time(nullptr) - std::chrono::ceil<std::chrono::seconds>(maxAge).count();
    while (const dirent* entry = ::readdir(dir.get())) {
        struct stat status {};
        if (!isTemporaryDownloadOf(entry->d_name, dstName) ||
            ::fstatat(::dirfd(dir.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        if (status.st_mtime < oldest) ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
    }
}

// Puts the verified download in place: archives by the ending of their URL, anything else by
// renaming it onto the destination.
Result<> installPayload(const std::string& src, const std::string& download, const std::string& dst) {
    if (const Unpacker unpacker = unpackerFor(src)) return UnpackFile(unpacker, download, dst);
    if (::rename(download.c_str(), dst.c_str()) != 0) return systemFail("rename", download + " " + dst, errno);
    return {};
}

}  // namespace

bool UpdateStep::IsEligible() const {
    if (IfOS.empty()) return true;
    const auto platform = platformTags.find(OSArch());
    if (platform == platformTags.end()) return false;
    return std::ranges::find_first_of(IfOS, platform->second) != IfOS.end();
}

bool UpdateStep::IsInstall() const { return !Src.empty() && !Dst.empty(); }

std::string UpdateStep::preReplace(std::string_view text, const std::string& installDir) const {
    return replaceAll(replaceAll(text, "%INSTALLDIR%", installDir), "%BOOTSTRAP%", bootstrapFile);
}

Result<> UpdateStep::PreRun(const std::string& installDir, const UpdateSource& source) {
    for (std::string& part : Command) part = preReplace(part, installDir);
    if (!IsInstall()) return {};
    Dst = preReplace(Dst, installDir);
    TRY(makeDirectories(dirName(Dst)));
    fileSignature = UpdateSignature(TRY(NewUpdateURL(Src).DownloadSignature(*source.client)));
    return {};
}

Result<> UpdateStep::Run(UpdateUI& ui, const UpdateSource& source) {
    if (IsInstall()) TRY(runInstall(ui, source));
    if (Command.empty()) return {};
    ui.SetProgress("", 1, 1);
    if (!Fork) return runCommand(Command);
    // The launched client must not keep the lock: the next start may take it while it runs.
    installLock.Release();
    TRY(ExecNohupStart(Wait::No, Command));
    std::this_thread::sleep_for(forkPause);
    return {};
}

Result<> UpdateStep::runInstall(UpdateUI& ui, const UpdateSource& source) {
    removeStaleDownloads(Dst, source.client->options().overallTimeout);
    const std::string download = Dst + "." + unixNanoseconds();
    const std::string signatureFile = Dst + ".gpg";
    const UpdateSignature recorded = TRY(UpdateSignatureFromFile(signatureFile));
    if (recorded == fileSignature) return {};

    ui.SetProgress("", 0, 1);
    const UpdateURL url = NewUpdateURL(Src).WithSuffix(fileSignature.Suffix());
    const RemoveOnExit removeDownload(download);
    // The payload is digested on a thread of its own as it is written, so that checking it
    // needs no second read of the file and no time after the download; the check still ends,
    // over exactly the bytes written, before anything is installed. A signature that cannot be
    // checked fails only after the download, as reading the file back would.
    Result<openpgp::DetachedVerifier> check = fileSignature.StartVerify(source.trusted);
    BackgroundSink digesting([&check](std::string_view bytes) {
        if (check) check->update(bytes);
    });
    TRY(url.DownloadToFile(
        download, [&ui](double fraction) { ui.SetProgress("", fraction, 1); }, *source.client,
        [&digesting](std::string_view bytes) { digesting.write(bytes); }));
    digesting.finish();
    if (!check) return std::unexpected(std::move(check.error()));
    TRY(check->finish());
    TRY(installPayload(Src, download, Dst));
    return writeWholeFile(signatureFile, fileSignature.bytes);
}

}  // namespace zorvik
