/*
 * Names the system and processor this program was built for and maps such names to lists of tags.
 * The name is fixed at compile time, so a build run under emulation still reports its own target.
 */
#include "platform/platform_tags.hpp"

#include <string_view>

namespace zorvik {
namespace {

// The compiler's target, named as in the platform keys of platformTags.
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

// The keys are spelled as OSArch spells its result, but not every result has an entry: linux_arm64
// is absent, so a lookup must allow for none. std::less<> lets a string_view be searched for
// without building a string.
const std::map<std::string, std::vector<std::string>, std::less<>> platformTags = {
    {"linux_386", {"linux", "linux_x32"}},       {"linux_amd64", {"linux", "linux_x64"}},
    {"darwin_arm64", {"mac", "mac_aarch64"}},    {"darwin_amd64", {"mac", "mac_x64"}},
    {"windows_386", {"windows", "windows_x32"}}, {"windows_amd64", {"windows", "windows_x64"}},
};

std::string OSArch() { return std::string(buildSystem) + "_" + std::string(buildArch); }

}  // namespace zorvik
