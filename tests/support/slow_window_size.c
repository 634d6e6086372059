// Preloaded into a window test: every look at a window's size takes 20 ms, so that
// what the work thread asks of the window is likely to arrive while the event loop applies the
// window's geometry.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <time.h>

typedef struct GLFWwindow GLFWwindow;

void glfwGetWindowSize(GLFWwindow* window, int* width, int* height) {
    static void (*real)(GLFWwindow*, int*, int*);
    if (!real) real = (void (*)(GLFWwindow*, int*, int*))dlsym(RTLD_NEXT, "glfwGetWindowSize");
    const struct timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, NULL);
    real(window, width, height);
}
