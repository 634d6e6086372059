#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace zorvik {

// Absolute path of the running executable, fixed during static initialisation (aborts with
// status 2 when the system gives none).
extern const std::string bootstrapFile;

// The game data directory, created one level deep if missing; aborts the start on failure.
std::string MinecraftDir();
// The install directory "zorvik" inside the game data directory, created if missing; aborts
// the start on failure.
std::string InstallDir();

// The user's Documents directory, or "unable to determine documents directory".
Result<std::string> DocumentsDir();
// Links "Zorvik Client" in the Documents directory to the install directory, unless
// something already stands there. Returns the failure to find the folder or to link.
Result<> InstallCreateLink(std::string_view installDir);

// The first candidate under home that exists as a directory ("" if none), or the failure to
// look up home.
Result<std::string> documentsDir();
// The first base-joined name that exists as a directory; "" if none.
std::string checkDirs(std::string_view base, const std::vector<std::string>& names);
// True if the path's status, following links, can be read and is a directory.
bool checkDirExists(const std::string& path);
// False only if nothing exists at the path (a dangling link counts as nothing).
bool checkFileExists(const std::string& path);
// Creates a symbolic link unless something exists at the link path already.
Result<> createLink(const std::string& target, const std::string& link);

// Platform key ("darwin_amd64") to the manifest tags meant for that platform. Complete before
// main and only read afterwards.
extern const std::map<std::string, std::vector<std::string>, std::less<>> osArch;
// The key of the platform this program was built for; one outside osArch has no tags.
std::string OSArch();

// The home directory from HOME, or "$HOME is not defined".
Result<std::string> homeDir();

// What differs between platforms, defined in the platform's env file.
namespace platform {
// The path by which the system started the executable, as given (may be relative).
std::string startPath();
// The game data directory under home, before cleaning.
std::string gameDataDir(std::string_view home);
// Documents candidates relative to home, in order of preference.
std::vector<std::string> documentsCandidates(std::string_view home);
}  // namespace platform

}  // namespace zorvik
