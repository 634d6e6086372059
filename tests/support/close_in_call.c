// Preloaded into a window test: a window manager's close reaches the window just as the program
// enters a chosen GLFW call on it, the Nth time. CLOSE_IN names the call and the count, such as
// "glfwSetWindowSize:2" (one of glfwShowWindow, glfwSetWindowSize, glfwSetWindowPos and
// glfwSwapBuffers); REQUEST_WINDOW_CLOSE is the tool that sends the close. The tool has ended,
// and so the close is on the server, before the call goes on: it arrives inside the window change
// the call is part of.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

typedef struct GLFWwindow GLFWwindow;

extern char** environ;

static void sendCloseIfDue(GLFWwindow* window, const char* call) {
    static int calls;
    const char* wanted = getenv("CLOSE_IN");
    const size_t length = strlen(call);
    if (!wanted || strncmp(wanted, call, length) != 0 || wanted[length] != ':') return;
    if (++calls != atoi(wanted + length + 1)) return;
    unsigned long (*x11Window)(GLFWwindow*) = (unsigned long (*)(GLFWwindow*))dlsym(RTLD_DEFAULT, "glfwGetX11Window");
    char* tool = getenv("REQUEST_WINDOW_CLOSE");
    if (!x11Window || !tool) abort();
    char id[32];
    snprintf(id, sizeof id, "%lu", x11Window(window));
    char* argv[] = {tool, id, NULL};
    pid_t pid;
    int status = 0;
    if (posix_spawn(&pid, tool, NULL, NULL, argv, environ) != 0 || waitpid(pid, &status, 0) != pid || status != 0)
        abort();
}

typedef void (*WindowCall)(GLFWwindow*);
typedef void (*WindowPairCall)(GLFWwindow*, int, int);

void glfwShowWindow(GLFWwindow* window) {
    static WindowCall real;
    if (!real) real = (WindowCall)dlsym(RTLD_NEXT, "glfwShowWindow");
    sendCloseIfDue(window, "glfwShowWindow");
    real(window);
}

void glfwSwapBuffers(GLFWwindow* window) {
    static WindowCall real;
    if (!real) real = (WindowCall)dlsym(RTLD_NEXT, "glfwSwapBuffers");
    sendCloseIfDue(window, "glfwSwapBuffers");
    real(window);
}

void glfwSetWindowSize(GLFWwindow* window, int width, int height) {
    static WindowPairCall real;
    if (!real) real = (WindowPairCall)dlsym(RTLD_NEXT, "glfwSetWindowSize");
    sendCloseIfDue(window, "glfwSetWindowSize");
    real(window, width, height);
}

void glfwSetWindowPos(GLFWwindow* window, int x, int y) {
    static WindowPairCall real;
    if (!real) real = (WindowPairCall)dlsym(RTLD_NEXT, "glfwSetWindowPos");
    sendCloseIfDue(window, "glfwSetWindowPos");
    real(window, x, y);
}
