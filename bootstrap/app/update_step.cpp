/*
 * Decides whether a manifest step applies to this build and whether it carries a payload.
 */
#include "update_step.hpp"

#include <algorithm>

#include "env.hpp"

namespace zorvik {

bool UpdateStep::IsEligible() const {
    if (IfOS.empty()) return true;
    const auto platform = osArch.find(OSArch());
    // A platform outside osArch has no tags, so it takes only steps without IfOS.
    if (platform == osArch.end()) return false;
    return std::ranges::find_first_of(IfOS, platform->second) != IfOS.end();
}

bool UpdateStep::IsInstall() const { return !Src.empty() && !Dst.empty(); }

}  // namespace zorvik
