#pragma once

#include <memory>
#include <vector>

#include "toolkit/geometry.hpp"

namespace toolkit {

// Anything that can be placed and painted: canvas primitives, containers and widgets.
class CanvasObject {
public:
    virtual ~CanvasObject() = default;

    // Named as the types they return, so members spell the types toolkit::Size and
    // toolkit::Position.
    virtual toolkit::Size MinSize() = 0;
    virtual void Move(toolkit::Position position) = 0;
    virtual toolkit::Position Position() const = 0;
    virtual void Resize(toolkit::Size size) = 0;
    virtual toolkit::Size Size() const = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual bool Visible() const = 0;
    virtual void Refresh() = 0;
};

using Objects = std::vector<std::shared_ptr<CanvasObject>>;

// Geometry and visibility kept as plain fields, shared by the canvas primitives and containers.
class BaseObject : public CanvasObject {
public:
    toolkit::Size MinSize() override { return minSize_; }
    void SetMinSize(toolkit::Size size) { minSize_ = size; }
    void Move(toolkit::Position position) override { position_ = position; }
    toolkit::Position Position() const override { return position_; }
    void Resize(toolkit::Size size) override { size_ = size; }
    toolkit::Size Size() const override { return size_; }
    void Show() override { hidden_ = false; }
    void Hide() override { hidden_ = true; }
    bool Visible() const override { return !hidden_; }
    void Refresh() override;

private:
    toolkit::Size minSize_;
    toolkit::Size size_;
    toolkit::Position position_;
    bool hidden_ = false;
};

}  // namespace toolkit
