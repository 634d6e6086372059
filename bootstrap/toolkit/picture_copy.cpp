#include "toolkit/picture_copy.hpp"

#define GLFW_INCLUDE_GLEXT
#include <GLFW/glfw3.h>

#include "toolkit/window_failure.hpp"

namespace toolkit {

// The framebuffer functions are extensions in OpenGL 2.1, looked up at run time.
struct PictureCopy::Functions {
    PFNGLGENFRAMEBUFFERSEXTPROC genFramebuffers;
    PFNGLDELETEFRAMEBUFFERSEXTPROC deleteFramebuffers;
    PFNGLBINDFRAMEBUFFEREXTPROC bindFramebuffer;
    PFNGLFRAMEBUFFERTEXTURE2DEXTPROC framebufferTexture2D;
    PFNGLBLITFRAMEBUFFEREXTPROC blitFramebuffer;
};

zorvik::Result<std::unique_ptr<PictureCopy>> PictureCopy::create() {
    if (!glfwExtensionSupported("GL_EXT_framebuffer_object") || !glfwExtensionSupported("GL_EXT_framebuffer_blit"))
        return windowFailure("the OpenGL driver cannot copy between framebuffers");
    auto functions = std::make_unique<Functions>(
        Functions{reinterpret_cast<PFNGLGENFRAMEBUFFERSEXTPROC>(glfwGetProcAddress("glGenFramebuffersEXT")),
                  reinterpret_cast<PFNGLDELETEFRAMEBUFFERSEXTPROC>(glfwGetProcAddress("glDeleteFramebuffersEXT")),
                  reinterpret_cast<PFNGLBINDFRAMEBUFFEREXTPROC>(glfwGetProcAddress("glBindFramebufferEXT")),
                  reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DEXTPROC>(glfwGetProcAddress("glFramebufferTexture2DEXT")),
                  reinterpret_cast<PFNGLBLITFRAMEBUFFEREXTPROC>(glfwGetProcAddress("glBlitFramebufferEXT"))});
    return std::unique_ptr<PictureCopy>(new PictureCopy(std::move(functions)));
}

PictureCopy::PictureCopy(std::unique_ptr<Functions> functions) : functions_(std::move(functions)) {
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    functions_->genFramebuffers(1, &framebuffer_);
}

PictureCopy::~PictureCopy() {
    functions_->deleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(1, &texture_);
}

void PictureCopy::show(const Picture& picture, int framebufferWidth, int framebufferHeight) {
    cairo_surface_t* surface = picture.surface();
    cairo_surface_flush(surface);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, cairo_image_surface_get_stride(surface) / 4);
    // Cairo's native-endian ARGB is BGRA in memory on the little-endian machines we build for.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, picture.width(), picture.height(), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 cairo_image_surface_get_data(surface));
    functions_->bindFramebuffer(GL_READ_FRAMEBUFFER_EXT, framebuffer_);
    functions_->framebufferTexture2D(GL_READ_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture_, 0);
    functions_->bindFramebuffer(GL_DRAW_FRAMEBUFFER_EXT, 0);
    // The picture's rows run from the top, the window's from the bottom: the copy turns it over.
    // A filter is asked for only where the picture is stretched: with one, drivers compile a
    // shader even for a copy of equal sizes.
    const bool sameSize = picture.width() == framebufferWidth && picture.height() == framebufferHeight;
    functions_->blitFramebuffer(0, 0, picture.width(), picture.height(), 0, framebufferHeight, framebufferWidth, 0,
                                GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
}

}  // namespace toolkit
