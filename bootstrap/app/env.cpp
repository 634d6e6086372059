/*
 * Works out where the program runs from, where it installs and which platform it was built for.
 * bootstrapFile is set before main, while the working directory is still the starting one. The
 * directory functions build on homeDir: MinecraftDir creates the game data directory, InstallDir
 * creates its folder inside that, and both end the process on failure. The Documents lookup and
 * the linking return their failures instead, so their caller decides how to go on.
 */
#include "env.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/path.hpp"
#include "errors.hpp"

namespace zorvik {
namespace {

// The working directory at process start, or the failure to read it.
Result<std::string> startDirectory() {
    // Resolved once, at the first call, and kept: a later change of directory does not alter the
    // answer.
    static const Result<std::string> directory = absolutePath(".");
    return directory;
}

Result<std::string> executablePath() {
    std::string path = platform::startPath();
    if (path.empty()) return fail("cannot find executable path");
    if (path.front() == '/') return path;
    const std::string directory = TRY(startDirectory());
    // Dropping the prefix turns "./boot" started in /opt into /opt/boot rather than /opt/./boot. A
    // path such as "../boot" is joined as it stands.
    if (path.size() > 2 && path.starts_with("./")) path.erase(0, 2);
    return directory + "/" + path;
}

// mkdir of one level where an existing entry of any kind is fine.
Result<> makeDirectory(const std::string& path) {
    // Missing parents are not created: mkdir then fails with ENOENT, which is returned.
    if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return {};
    return systemFail("mkdir", path, errno);
}

// The compiler's target, named as in the platform keys of osArch.
#if defined(__APPLE__)
constexpr std::string_view buildSystem = "darwin";
#elif defined(__linux__)
constexpr std::string_view buildSystem = "linux";
#elif defined(_WIN32)
constexpr std::string_view buildSystem = "windows";
#else
constexpr std::string_view buildSystem = "unknown";
#endif

#if defined(__x86_64__)
constexpr std::string_view buildArch = "amd64";
#elif defined(__aarch64__)
constexpr std::string_view buildArch = "arm64";
#elif defined(__i386__)
constexpr std::string_view buildArch = "386";
#else
constexpr std::string_view buildArch = "unknown";
#endif

}  // namespace

const std::map<std::string, std::vector<std::string>, std::less<>> osArch = {
    {"linux_386", {"linux", "linux_x32"}},       {"linux_amd64", {"linux", "linux_x64"}},
    {"darwin_arm64", {"mac", "mac_aarch64"}},    {"darwin_amd64", {"mac", "mac_x64"}},
    {"windows_386", {"windows", "windows_x32"}}, {"windows_amd64", {"windows", "windows_x64"}},
};

// An arm64 Linux build yields "linux_arm64", a key that osArch does not hold, so lookups must
// handle a miss.
std::string OSArch() { return std::string(buildSystem) + "_" + std::string(buildArch); }

// Taken before main so that later changes of the working directory cannot affect it.
const std::string bootstrapFile = panicIf(executablePath());

Result<std::string> homeDir() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as undefined, so a successful result is never an empty string.
    if (!home || !*home) return fail("$HOME is not defined");
    return std::string(home);
}

std::string MinecraftDir() {
    const std::string home = panicIf(homeDir());
    const std::string dir = cleanPath(platform::gameDataDir(home));
    if (auto made = makeDirectory(dir); !made)
        panic({Error::Kind::Unexpected,
               "unable to create minecraft directory (home: " + home + " err: " + made.error().text + ")"});
    // HOME may hold a relative path; the result is made absolute so that it does not depend on the
    // working directory later.
    return panicIf(absolutePath(dir));
}

std::string InstallDir() {
    // Must come first: makeDirectory adds a single level, so the parent has to exist by then.
    const std::string minecraft = MinecraftDir();
    const std::string dir = joinPath({minecraft, "zorvik"});
    if (auto made = makeDirectory(dir); !made)
        panic({Error::Kind::Unexpected,
               "unable to create install directory (minecraft: " + minecraft + " err: " + made.error().text + ")"});
    return panicIf(absolutePath(dir));
}

Result<std::string> documentsDir() {
    const std::string home = TRY(homeDir());
    // An empty string is a success here: home is known but no candidate exists. DocumentsDir turns
    // that into a failure.
    return checkDirs(home, platform::documentsCandidates(home));
}

std::string checkDirs(std::string_view base, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        std::string path = joinPath({base, name});
        if (checkDirExists(path)) return path;
    }
    return "";
}

Result<std::string> DocumentsDir() {
    const std::string dir = TRY(documentsDir());
    if (dir.empty() || !checkDirExists(dir)) return fail("unable to determine documents directory");
    return dir;
}

bool checkDirExists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool checkFileExists(const std::string& path) {
    struct stat status {};
    // Errors other than ENOENT, such as EACCES, count as existing, so createLink leaves alone a
    // path it cannot inspect.
    return ::stat(path.c_str(), &status) == 0 || errno != ENOENT;
}

Result<> createLink(const std::string& target, const std::string& link) {
    if (checkFileExists(link)) return {};
    if (::symlink(target.c_str(), link.c_str()) != 0) return systemFail("symlink", target + " " + link, errno);
    return {};
}

Result<> InstallCreateLink(std::string_view installDir) {
    const std::string documents = TRY(DocumentsDir());
    return createLink(std::string(installDir), joinPath({documents, "Zorvik Client"}));
}

}  // namespace zorvik
