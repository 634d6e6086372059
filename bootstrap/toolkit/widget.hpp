#pragma once

#include <memory>

#include "toolkit/canvas_object.hpp"

namespace toolkit {

// Draws one widget with canvas objects positioned inside the widget's bounds.
class WidgetRenderer {
public:
    virtual ~WidgetRenderer() = default;

    virtual void Layout(toolkit::Size size) = 0;
    virtual toolkit::Size MinSize() const = 0;
    virtual void Refresh() = 0;
    // In painting order.
    virtual const toolkit::Objects& Objects() const = 0;
};

class Widget : public CanvasObject {
public:
    virtual std::unique_ptr<WidgetRenderer> CreateRenderer() = 0;
    // The widget's one renderer, made with CreateRenderer on first need.
    virtual WidgetRenderer& Renderer() = 0;
};

// State and behaviour shared by custom widgets. Every operation takes the toolkit lock, so a
// widget may be changed from the work thread while the UI thread paints it.
class WidgetBase : public Widget {
public:
    WidgetBase() = default;
    WidgetBase(const WidgetBase&) = delete;
    WidgetBase& operator=(const WidgetBase&) = delete;

    WidgetRenderer& Renderer() override;

    toolkit::Size MinSize() override;
    void Move(toolkit::Position position) override;
    toolkit::Position Position() const override;
    // Lays the renderer out when the size changes.
    void Resize(toolkit::Size size) override;
    toolkit::Size Size() const override;
    void Show() override;
    void Hide() override;
    bool Visible() const override;
    void Refresh() override;

private:
    toolkit::Size size_;
    toolkit::Position position_;
    bool hidden_ = false;
    std::unique_ptr<WidgetRenderer> renderer_;
};

}  // namespace toolkit
