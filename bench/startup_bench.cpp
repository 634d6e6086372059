// Start-up to the first presented frame. "splash": the real splash through WithUI, whose work
// function returns once the toolkit reports the first frame, which ends the run. "bare": a
// minimal GLFW program that opens the same kind of window (the splash's size, a transparent
// framebuffer, whose visual GLFW searches at some cost) and presents one frame. Both print
// the system's monotonic clock at that frame, which the harness compares with its own clock
// reading taken just before it started the process.
#include <GLFW/glfw3.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "splash/ui.hpp"
#include "toolkit/repaint.hpp"

namespace {

timespec now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

void printTime(timespec time) { std::printf("%lld.%09ld\n", static_cast<long long>(time.tv_sec), time.tv_nsec); }

int splash() {
    // The time is taken in the hook, right after the frame went out, not once the work thread
    // has woken up.
    std::promise<timespec> presented;
    bool first = true;
    toolkit::setPresentedHook([&] {
        if (std::exchange(first, false)) presented.set_value(now());
    });
    return zorvik::WithUI([&](zorvik::UI&) { printTime(presented.get_future().get()); }) ? 0 : 1;
}

int bare() {
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(136, 172, "bare", nullptr, nullptr);
    if (!window) return 1;
    glfwMakeContextCurrent(window);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glfwSwapBuffers(window);
    printTime(now());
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
