// Downloads one URL into a file with a progress callback attached, as an install step does.
// Usage: download_bench URL FILE [CA-FILE]
#include <unistd.h>

#include <cstdio>

#include "http/update_url.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: download_bench URL FILE [CA-FILE]\n");
        return 2;
    }
    // A download continues what its file holds; each timed run fetches the whole body.
    ::unlink(argv[2]);
    zorvik::UpdateClient client({.extraCaFile = argc > 3 ? argv[3] : ""});
    long calls = 0;
    double last = 0;
    const zorvik::ProgressFunc count = [&](double fraction) {
        ++calls;
        last = fraction;
    };
    const auto done = zorvik::NewUpdateURL(argv[1]).DownloadToFile(argv[2], client, {.progress = count});
    if (!done) {
        std::fprintf(stderr, "%s\n", done.error().text.c_str());
        return 1;
    }
    std::fprintf(stderr, "progress calls %ld, last %.3f\n", calls, last);
    return 0;
}
