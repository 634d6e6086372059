#include "toolkit/canvas.hpp"

#include "toolkit/lock.hpp"

namespace toolkit {

void Canvas::SetContent(std::shared_ptr<CanvasObject> content) {
    const ToolkitLock lock;
    content_ = std::move(content);
    fitContent();
}

std::shared_ptr<CanvasObject> Canvas::Content() const {
    const ToolkitLock lock;
    return content_;
}

void Canvas::Resize(toolkit::Size size) {
    const ToolkitLock lock;
    size_ = size;
    fitContent();
}

Size Canvas::Size() const {
    const ToolkitLock lock;
    return size_;
}

void Canvas::Refresh() {
    const ToolkitLock lock;
    if (content_) content_->Refresh();
}

void Canvas::fitContent() {
    if (!content_) return;
    size_ = size_.max(content_->MinSize());
    content_->Move({0, 0});
    content_->Resize(size_);
}

}  // namespace toolkit
