#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zorvik {

// A kept download of the release being installed stays this long after its last write.
inline constexpr std::chrono::hours keptDownloadMaxAge{24};

// Removes what earlier runs left beside each destination, which would otherwise pile up start
// after start: temporary downloads and signature files (the destination's name or its
// signature file's, then ".", then the time's digits) older than maxAge, since a run still
// inside its request limit (a launched client's start, say) may be writing one; and kept
// downloads (the destination's name, ".", 64 hexadecimal digits) but those named in `kept`,
// the ones of the signatures just fetched, unless older than keptDownloadMaxAge. A file that is
// one of the destinations always stays. Failures leave a file in place.
void removeStaleDownloads(const std::vector<std::string>& destinations, const std::vector<std::string>& kept,
                          std::chrono::milliseconds maxAge);

}  // namespace zorvik
