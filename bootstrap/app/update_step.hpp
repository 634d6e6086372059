#pragma once

#include <string>
#include <vector>

namespace zorvik {

// One step of the manifest: an optional payload to install and an optional command to run,
// meant for the platforms named in IfOS (all when empty).
struct UpdateStep {
    std::string Src;                   // payload URL; empty: nothing to install
    std::string Dst;                   // where the payload goes; may hold placeholders
    std::vector<std::string> Command;  // program and arguments; empty: nothing to run
    bool Fork = false;                 // launch detached instead of waiting for the end
    std::vector<std::string> IfOS;     // platform tags the step is meant for
    std::string fileSignature;         // the payload's signature once fetched; never decoded

    // True when IfOS is empty or shares a tag with the build's platform.
    bool IsEligible() const;
    // True when the step names both a payload and its destination.
    bool IsInstall() const;
};

}  // namespace zorvik
