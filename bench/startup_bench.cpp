// Start-up to the first presented frame. "splash": the real splash through WithUI, whose work
// function returns once the toolkit reports the first frame, which ends the run. "bare": a
// minimal GLFW program that opens a window of the splash's size and presents one frame. Both print
// the time from their static initialisation to that frame; the harness times the whole process.
#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "toolkit/repaint.hpp"
#include "ui.hpp"

namespace {

const auto started = std::chrono::steady_clock::now();

void printFirstFrame() {
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
    std::printf("first frame %.1f ms after static initialisation\n", elapsed.count());
}

int splash() {
    std::promise<void> presented;
    bool first = true;
    toolkit::setPresentedHook([&] {
        if (std::exchange(first, false)) presented.set_value();
    });
    zorvik::WithUI([&](zorvik::UI&) {
        presented.get_future().wait();
        printFirstFrame();
    });
    return 0;
}

int bare() {
    if (!glfwInit()) return 1;
    GLFWwindow* window = glfwCreateWindow(136, 172, "bare", nullptr, nullptr);
    if (!window) return 1;
    glfwMakeContextCurrent(window);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glfwSwapBuffers(window);
    printFirstFrame();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const int status = mode == "splash" ? splash() : mode == "bare" ? bare() : 2;
    std::fflush(nullptr);
    std::_Exit(status);
}
