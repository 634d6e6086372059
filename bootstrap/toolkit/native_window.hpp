#pragma once

#include <memory>
#include <string>

#include "base/error.hpp"
#include "toolkit/glfw_handles.hpp"
#include "toolkit/painter.hpp"
#include "toolkit/picture_copy.hpp"
#include "toolkit/resource.hpp"
#include "toolkit/window.hpp"

namespace toolkit {

// The last failure GLFW reported on this thread.
std::string glfwFailure();

// A toolkit window realised with GLFW and an OpenGL context. Lives on the main thread only; it
// takes the window's state under the toolkit lock and presents the painted canvas as one
// premultiplied picture.
class NativeWindow {
public:
    // Realises the window hidden, sizes and centres it, shows it, presents its first frame and
    // sets its icon.
    // Fails with "toolkit: cannot open a window: <reason>".
    static zorvik::Result<std::unique_ptr<NativeWindow>> open(Window& window, const Resource& icon);

    // Applies size, position and clipboard changes and presents a new frame.
    void update();
    // Whether the window system has asked the window to close.
    bool closeRequested() const;

private:
    NativeWindow(Window& window, GlfwWindowPtr handle);

    // Screen coordinates per canvas unit: the content scale less what the framebuffer adds.
    float screenPerUnit() const;
    void applyGeometry();
    float contentScale() const;
    // Paints the canvas at the window's content scale and shows it.
    void present();
    void show(const Picture& picture);
    static void onMouseButton(GLFWwindow* handle, int button, int action, int mods);
    static void onKey(GLFWwindow* handle, int key, int scancode, int action, int mods);
    static void onRescale(GLFWwindow* handle, float xscale, float yscale);

    Window& window_;
    GlfwWindowPtr handle_;
    // Uses the context of handle_: declared after it, so that it goes first.
    std::unique_ptr<PictureCopy> copy_;
    int appliedWidth_ = 0;
    int appliedHeight_ = 0;
};

}  // namespace toolkit
