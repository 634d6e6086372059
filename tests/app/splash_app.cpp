// The splash run with a chosen work function, for the window tests: "hold" keeps the splash up,
// "return" returns at once, "error" shows the three-line error message below.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "ui.hpp"

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    zorvik::WithUI([&mode](zorvik::UI& ui) {
        if (mode == "hold")
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        if (mode == "error") ui.ShowError("Unexpected error:\n\"unsupported OS\"\nNeed help? Join the community");
    });
    std::puts("ended");
    std::fflush(nullptr);
    std::_Exit(0);
}
