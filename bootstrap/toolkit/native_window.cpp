#include "toolkit/native_window.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <vector>

#include "toolkit/copy_shortcut.hpp"
#include "toolkit/image.hpp"
#include "toolkit/lock.hpp"
#include "toolkit/painter.hpp"
#include "toolkit/picture_copy.hpp"
#include "toolkit/repaint.hpp"
#include "toolkit/straight_color.hpp"
#include "toolkit/window_failure.hpp"

namespace toolkit {
namespace {

// The window-system icon is scaled to this side; larger ones only cost start-up time.
constexpr int windowIconSide = 256;

// Straight RGBA pixels of the icon at windowIconSide square; empty when it is no PNG.
std::vector<unsigned char> iconPixels(const Resource& icon) {
    const auto image = Image::FromBytes(icon.name, icon.content);
    if (!image) return {};
    const SurfacePtr decoded = (*image)->surfaceCovering(windowIconSide, windowIconSide);
    cairo_surface_t* source = decoded.get();
    if (cairo_surface_status(source) != CAIRO_STATUS_SUCCESS) return {};
    const SurfacePtr scaled(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, windowIconSide, windowIconSide));
    const CairoPtr cairo(cairo_create(scaled.get()));
    // Each axis has its own factor, so the icon fills the square even if its source is not square:
    // 512 by 256 is scaled by 0.5 and 1.
    cairo_scale(cairo.get(), double(windowIconSide) / cairo_image_surface_get_width(source),
                double(windowIconSide) / cairo_image_surface_get_height(source));
    cairo_set_source_surface(cairo.get(), source, 0, 0);
    cairo_paint(cairo.get());
    // Cairo may still hold pending drawing; it must be flushed before the pixels are read
    // directly.
    cairo_surface_flush(scaled.get());
    std::vector<unsigned char> pixels;
    const unsigned char* data = cairo_image_surface_get_data(scaled.get());
    const int stride = cairo_image_surface_get_stride(scaled.get());
    for (int y = 0; y < windowIconSide; ++y) {
        for (int x = 0; x < windowIconSide; ++x) {
            std::uint32_t argb;
            std::memcpy(&argb, data + y * stride + 4 * x, sizeof argb);
            // Cairo stores premultiplied colours, whereas GLFW takes straight RGBA, red first.
            const Color color = straightColor(argb);
            pixels.insert(pixels.end(), {color.r, color.g, color.b, color.a});
        }
    }
    return pixels;
}

// Works in callbacks because the constructor sets the user pointer before it installs them.
NativeWindow& of(GLFWwindow* handle) { return *static_cast<NativeWindow*>(glfwGetWindowUserPointer(handle)); }

}  // namespace

// Reading the error also clears it, so a second call in a row returns the fallback text.
std::string glfwFailure() {
    const char* description = nullptr;
    glfwGetError(&description);
    return description ? description : "unknown window-system failure";
}

zorvik::Result<std::unique_ptr<NativeWindow>> NativeWindow::open(Window& window, const Resource& icon) {
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_DECORATED, window.Decoration() == Decoration::Framed);
    glfwWindowHint(GLFW_RESIZABLE, window.FixedSize() == Sizing::Resizable);
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, window.Framebuffer() == Framebuffer::Transparent);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    float scale = 1;
    glfwGetMonitorContentScale(glfwGetPrimaryMonitor(), &scale, nullptr);
    const Size size = window.Canvas().Size();
    const std::string title = window.Title();
    // Realising the window takes the window system a while; the first frame is painted meanwhile,
    // at the scale the window will most likely have.
    auto firstPicture = std::async(std::launch::async, [&window, scale] { return paint(window.Canvas(), scale); });
    GlfwWindowPtr handle(glfwCreateWindow(std::max(1, int(std::ceil(size.width * scale))),
                                          std::max(1, int(std::ceil(size.height * scale))), title.c_str(), nullptr,
                                          nullptr));
    if (!handle) return windowFailure(glfwFailure());
    std::unique_ptr<NativeWindow> native(new NativeWindow(window, std::move(handle)));
    native->copy_ = TRY(PictureCopy::create());
    native->applyGeometry();
    glfwShowWindow(native->handle_.get());
    if (native->contentScale() == scale) native->show(firstPicture.get());
    else native->present();
    // Decoding and scaling the icon takes a while; the desktop may show it a moment after the
    // first frame.
    if (const auto pixels = iconPixels(icon); !pixels.empty()) {
        GLFWimage image{windowIconSide, windowIconSide, const_cast<unsigned char*>(pixels.data())};
        glfwSetWindowIcon(native->handle_.get(), 1, &image);
    }
    return native;
}

NativeWindow::NativeWindow(Window& window, GlfwWindowPtr handle) : window_(window), handle_(std::move(handle)) {
    glfwSetWindowUserPointer(handle_.get(), this);
    glfwSetMouseButtonCallback(handle_.get(), onMouseButton);
    glfwSetKeyCallback(handle_.get(), onKey);
    glfwSetWindowContentScaleCallback(handle_.get(), onRescale);
    glfwMakeContextCurrent(handle_.get());
    // Acts on the current context, so it follows glfwMakeContextCurrent. Swaps then wait for the
    // display's refresh.
    glfwSwapInterval(1);
}

void NativeWindow::update() {
    applyGeometry();
    if (const auto text = window_.takeClipboardRequest()) glfwSetClipboardString(handle_.get(), text->c_str());
    present();
}

bool NativeWindow::closeRequested() const { return glfwWindowShouldClose(handle_.get()); }

// With content scale 2, a framebuffer twice as wide as the window gives 2 / 2 = 1, and one of
// equal width gives 2 / 1 = 2. A zero width counts as ratio 1, which avoids a division by zero.
float NativeWindow::screenPerUnit() const {
    const float scale = contentScale();
    int width = 0, framebufferWidth = 0;
    glfwGetWindowSize(handle_.get(), &width, nullptr);
    glfwGetFramebufferSize(handle_.get(), &framebufferWidth, nullptr);
    const float pixelsPerScreen = width > 0 && framebufferWidth > 0 ? float(framebufferWidth) / width : 1;
    return scale / pixelsPerScreen;
}

void NativeWindow::applyGeometry() {
    // The size and the centring are taken together: a dialog that takes the window between the two
    // would otherwise stand where the old size is centred.
    const ToolkitLock lock;
    const Size size = window_.Canvas().Size();
    const float factor = screenPerUnit();
    const int width = std::max(1, int(std::ceil(size.width * factor)));
    const int height = std::max(1, int(std::ceil(size.height * factor)));
    if (width != appliedWidth_ || height != appliedHeight_) {
        glfwSetWindowSize(handle_.get(), width, height);
        appliedWidth_ = width;
        appliedHeight_ = height;
    }
    if (window_.takeCenterRequest()) {
        int x = 0, y = 0, areaWidth = 0, areaHeight = 0;
        glfwGetMonitorWorkarea(glfwGetPrimaryMonitor(), &x, &y, &areaWidth, &areaHeight);
        glfwSetWindowPos(handle_.get(), x + (areaWidth - width) / 2, y + (areaHeight - height) / 2);
    }
}

float NativeWindow::contentScale() const {
    float scale = 1;
    glfwGetWindowContentScale(handle_.get(), &scale, nullptr);
    return scale;
}

void NativeWindow::present() { show(paint(window_.Canvas(), contentScale())); }

void NativeWindow::show(const Picture& picture) {
    int framebufferWidth = 0, framebufferHeight = 0;
    glfwGetFramebufferSize(handle_.get(), &framebufferWidth, &framebufferHeight);
    copy_->show(picture, framebufferWidth, framebufferHeight);
    glfwSwapBuffers(handle_.get());
    framePresented();
}

void NativeWindow::onMouseButton(GLFWwindow* handle, int button, int action, int) {
    if (button != GLFW_MOUSE_BUTTON_LEFT || action != GLFW_RELEASE) return;
    double x = 0, y = 0;
    glfwGetCursorPos(handle, &x, &y);
    // The cursor is in screen coordinates and the canvas in units: at factor 2, a release at (100,
    // 50) taps (50, 25).
    const float factor = of(handle).screenPerUnit();
    of(handle).window_.Canvas().Tapped({float(x) / factor, float(y) / factor});
}

void NativeWindow::onKey(GLFWwindow* handle, int key, int, int action, int mods) {
    if (action != GLFW_PRESS) return;
    if (key == GLFW_KEY_C && (mods & copyModifier)) of(handle).window_.Canvas().TypedKey(Key::Copy);
    if (key == GLFW_KEY_ENTER || key == GLFW_KEY_KP_ENTER) of(handle).window_.Canvas().TypedKey(Key::Return);
    if (key == GLFW_KEY_ESCAPE) of(handle).window_.Canvas().TypedKey(Key::Escape);
}

// Nothing is resized here; the next update reads the new scale itself.
void NativeWindow::onRescale(GLFWwindow*, float, float) { wakeEventLoop(); }

}  // namespace toolkit
