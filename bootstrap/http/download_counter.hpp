#pragma once

#include <cstdint>
#include <functional>

namespace zorvik {

// Receives the fraction of a download done so far, on the downloading thread.
using ProgressFunc = std::function<void(double)>;

// Counts the bytes of a body as they reach its user and reports each read's fraction of the
// whole: elapsed starts at the bytes held before this body, total is the whole's length.
struct DownloadCounter {
    std::int64_t elapsed = 0;
    std::int64_t total = 0;
    ProgressFunc trackFunc;

    void delivered(std::int64_t count) {
        if (count <= 0) return;
        elapsed += count;
        trackFunc(static_cast<double>(elapsed) / static_cast<double>(total));
    }
};

}  // namespace zorvik
