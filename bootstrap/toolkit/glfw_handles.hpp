/*
 * Gives a GLFW window one owner, which must release it before glfwTerminate.
 */
#pragma once

#include <GLFW/glfw3.h>

#include <memory>

namespace toolkit {

struct GlfwDeleter {
    void operator()(GLFWwindow* window) const { glfwDestroyWindow(window); }
};

using GlfwWindowPtr = std::unique_ptr<GLFWwindow, GlfwDeleter>;

}  // namespace toolkit
