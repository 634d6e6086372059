// Replays committed inputs through a fuzz target built without libFuzzer: every file under the
// folders named on the command line, in name order. A crash or a broken promise fails the run.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_target.hpp"
#include "support/temp_dir.hpp"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!fs::is_directory(argv[i])) continue;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(argv[i]))
            if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path& input : inputs) {
        // Named first, so that a crash shows which input caused it.
        std::fprintf(stderr, "%s\n", input.c_str());
        const std::string bytes = zorvik::test::readFile(input);
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return inputs.empty() ? 1 : 0;
}
