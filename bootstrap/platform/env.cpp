/*
 * Finds the folders the program works with and creates the game data and install directories.
 * These are built from HOME downwards, the outer one made before the inner, and a missing HOME
 * stops the game, install and Documents lookups at their first step. Names that differ by system
 * come from the platform functions.
 */
#include "platform/env.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/file_system.hpp"
#include "base/path.hpp"

namespace zorvik {
namespace {

// mkdir of one level where an existing entry of any kind is fine.
Result<> makeDirectory(const std::string& path) {
    // Creating first and accepting EEXIST afterwards leaves no gap between a check and the
    // creation. A missing parent still fails.
    if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return {};
    return systemFail("mkdir", path, errno);
}

}  // namespace

std::string bootstrapFile;

Result<std::string> executablePath() {
    std::string path = platform::startPath();
    if (path.empty()) return fail("cannot find executable path");
    if (path.front() == '/') return path;
    const std::string directory = TRY(absolutePath("."));
    // Started in /home/u, "./tool" becomes "/home/u/tool" and "sub/tool" becomes
    // "/home/u/sub/tool"; a leading "../" stays in the result.
    if (path.size() > 2 && path.starts_with("./")) path.erase(0, 2);
    return directory + "/" + path;
}

Result<std::string> homeDir() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, or the folders would be looked for at the root.
    if (!home || !*home) return fail("$HOME is not defined");
    return std::string(home);
}

Result<std::string> MinecraftDir() {
    const std::string home = TRY(homeDir());
    const std::string dir = cleanPath(platform::gameDataDir(home));
    if (auto made = makeDirectory(dir); !made)
        return fail("unable to create minecraft directory (home: " + home + " err: " + made.error().text + ")");
    return absolutePath(dir);
}

Result<std::string> InstallDir() {
    const std::string minecraft = TRY(MinecraftDir());
    const std::string dir = joinPath({minecraft, "zorvik"});
    if (auto made = makeDirectory(dir); !made)
        return fail("unable to create install directory (minecraft: " + minecraft + " err: " + made.error().text + ")");
    return absolutePath(dir);
}

Result<std::string> findDocumentsDir() {
    const std::string home = TRY(homeDir());
    // No match is a success with an empty string here; DocumentsDir turns it into a failure.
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
    const std::string dir = TRY(findDocumentsDir());
    if (dir.empty() || !checkDirExists(dir)) return fail("unable to determine documents directory");
    return dir;
}

Result<> createLink(const std::string& target, const std::string& link) {
    if (checkFileExists(link)) return {};
    if (::symlink(target.c_str(), link.c_str()) != 0) return systemFail("symlink", target + " " + link, errno);
    return {};
}

Result<> InstallCreateLink(std::string_view installDir) {
    const std::string documents = TRY(DocumentsDir());
    // The link stores the target as given, so a relative one would be resolved from the Documents
    // folder.
    return createLink(std::string(installDir), joinPath({documents, "Zorvik Client"}));
}

}  // namespace zorvik
