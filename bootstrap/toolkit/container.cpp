/*
 * Leaves measuring and placing the objects to the layout, storing the container's own size first
 * because the layout works from it.
 */
#include "toolkit/container.hpp"

#include "toolkit/repaint.hpp"

namespace toolkit {

Container::Container(std::shared_ptr<ContainerLayout> layout, toolkit::Objects objects)
    : layout_(std::move(layout)), objects_(std::move(objects)) {
    // The base version only stores the size, so the objects are laid out once here, not twice.
    BaseObject::Resize(MinSize());
    arrangeObjects();
}

Size Container::MinSize() { return layout_->MinSize(objects_); }

void Container::Resize(toolkit::Size size) {
    BaseObject::Resize(size);
    arrangeObjects();
}

void Container::Refresh() {
    arrangeObjects();
    for (const auto& object : objects_) object->Refresh();
    requestRepaint(*this);
}

void Container::arrangeObjects() { layout_->Layout(objects_, Size()); }

}  // namespace toolkit
