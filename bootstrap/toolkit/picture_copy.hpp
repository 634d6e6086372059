#pragma once

#include <memory>

#include "base/error.hpp"
#include "toolkit/painter.hpp"

namespace toolkit {

// Puts painted pictures on the window of the current OpenGL context: a picture goes into a
// texture that a framebuffer reads, and is copied onto the window, turned upright. Where the
// sizes agree, drivers make that copy a plain memory copy; drawing a textured quad instead
// compiles shaders first, which costs a software renderer about 10 ms before the first frame.
class PictureCopy {
public:
    // Needs the current context to copy between framebuffers (GL_EXT_framebuffer_object and
    // GL_EXT_framebuffer_blit, which every OpenGL 2.1 driver of the last fifteen years has).
    // Fails with "toolkit: cannot open a window: <reason>".
    static zorvik::Result<std::unique_ptr<PictureCopy>> create();
    ~PictureCopy();
    PictureCopy(const PictureCopy&) = delete;
    PictureCopy& operator=(const PictureCopy&) = delete;

    // Replaces the window's whole framebuffer, of the given size, with the picture, stretched
    // if the sizes differ.
    void show(const Picture& picture, int framebufferWidth, int framebufferHeight);

private:
    struct Functions;

    explicit PictureCopy(std::unique_ptr<Functions> functions);

    std::unique_ptr<Functions> functions_;
    unsigned texture_ = 0;
    unsigned framebuffer_ = 0;
};

}  // namespace toolkit
