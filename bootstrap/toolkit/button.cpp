/*
 * Builds a push button from a plate and a label that both get the button's full size. The widget
 * keeps the text and the callback; its renderer keeps the shapes and takes their colours from the
 * theme again on refresh.
 */
#include "toolkit/button.hpp"

#include "toolkit/base_renderer.hpp"
#include "toolkit/rectangle.hpp"
#include "toolkit/text.hpp"
#include "toolkit/theme.hpp"

namespace toolkit {
namespace {

class ButtonRenderer : public BaseRenderer {
public:
    // The plate comes first in the list, so the label is painted over it.
    ButtonRenderer(std::shared_ptr<Rectangle> plate, std::shared_ptr<Text> label)
        : BaseRenderer({plate, label}), plate_(std::move(plate)), label_(std::move(label)) {}

    void Layout(Size size) override {
        plate_->Resize(size);
        label_->Resize(size);
    }

    // The label with room on each side.
    Size MinSize() const override {
        const float inset = themeSize("innerPadding");
        const Size text = label_->MinSize();
        // A label of 40 by 16 with an inset of 8 gives 72 by 24.
        return {text.width + 4 * inset, text.height + inset};
    }

    void Refresh() override {
        plate_->FillColor = themeColor("primary");
        label_->Color = themeColor("foreground");
    }

private:
    std::shared_ptr<Rectangle> plate_;
    std::shared_ptr<Text> label_;
};

}  // namespace

Button::Button(std::string label, std::function<void()> onTapped)
    : label_(std::move(label)), onTapped_(std::move(onTapped)) {}

std::unique_ptr<WidgetRenderer> Button::CreateRenderer() {
    auto label = std::make_shared<Text>(label_, themeColor("foreground"));
    label->Alignment = TextAlign::Center;
    return std::make_unique<ButtonRenderer>(std::make_shared<Rectangle>(themeColor("primary")), std::move(label));
}

void Button::Tapped() {
    // Calling an empty std::function would throw, so a button without a callback ignores taps.
    if (onTapped_) onTapped_();
}

}  // namespace toolkit
