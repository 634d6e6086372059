#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zorvik {

// Platform key ("darwin_amd64") to the manifest tags meant for that platform.
extern const std::map<std::string, std::vector<std::string>, std::less<>> platformTags;
// The key of the platform this program was built for; one outside platformTags has no tags.
std::string OSArch();

}  // namespace zorvik
