#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zorvik {

// Removes what killed runs left beside each destination (temporary downloads and signature
// files: the destination's name or its signature file's, then ".", then the time's digits),
// which would otherwise pile up start after start. Only files older than maxAge go: a run
// still inside its request limit (a launched client's start, say) may be writing one. A file
// that is one of the destinations always stays. Failures leave a file in place.
void removeStaleDownloads(const std::vector<std::string>& destinations, std::chrono::milliseconds maxAge);

}  // namespace zorvik
