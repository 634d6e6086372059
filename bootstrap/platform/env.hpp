#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace zorvik {

// Absolute path of the running executable: set by the entry from executablePath before any
// thread starts, only read afterwards.
extern std::string bootstrapFile;
// The path by which the system started this executable, made absolute against the working
// directory (so it must be called before that changes); "cannot find executable path" when the
// system gives none.
Result<std::string> executablePath();

// The game data directory, created one level deep if missing; fails with the home lookup's
// failure or "unable to create minecraft directory (home: H err: E)".
Result<std::string> MinecraftDir();
// The install directory "zorvik" inside the game data directory, created if missing; fails with
// MinecraftDir's failure or "unable to create install directory (minecraft: M err: E)".
Result<std::string> InstallDir();

// The user's Documents directory, or "unable to determine documents directory".
Result<std::string> DocumentsDir();
// Links "Zorvik Client" in the Documents directory to the install directory, unless
// something already stands there. Returns the failure to find the folder or to link.
Result<> InstallCreateLink(std::string_view installDir);

// The first candidate under home that exists as a directory ("" if none), or the failure to
// look up home.
Result<std::string> findDocumentsDir();
// The first base-joined name that exists as a directory; "" if none.
std::string checkDirs(std::string_view base, const std::vector<std::string>& names);
// Creates a symbolic link unless something exists at the link path already.
Result<> createLink(const std::string& target, const std::string& link);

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
