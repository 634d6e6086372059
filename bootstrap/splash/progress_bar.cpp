/*
 * Draws a progress bar from a widget that holds the values and a renderer that holds the shapes.
 * CreateRenderer builds the shapes and hands them to the renderer with a reference to the widget.
 * Layout and refresh then both go through updateBar, which clamps the value, works out the
 * fraction and sets the label and the bar's width from it.
 */
#include "splash/progress_bar.hpp"

#include <cmath>
#include <limits>

#include "toolkit/base_renderer.hpp"
#include "toolkit/rectangle.hpp"
#include "toolkit/repaint.hpp"
#include "toolkit/text.hpp"
#include "toolkit/theme.hpp"

namespace zorvik {
namespace {

constexpr toolkit::Color backgroundColor{0x16, 0x16, 0x18, 0xFF};
constexpr float backgroundStrokeWidth = 5;
constexpr float barInset = 5;

class ProgressRenderer : public toolkit::BaseRenderer {
public:
    // The base is built first and copies the pointers into its paint list, background first and
    // label last; only then are they moved into the members.
    ProgressRenderer(std::shared_ptr<toolkit::Rectangle> background, std::shared_ptr<toolkit::Rectangle> bar,
                     std::shared_ptr<toolkit::Text> label, ProgressBar& progress)
        : BaseRenderer({background, bar, label}),
          background(std::move(background)),
          bar(std::move(bar)),
          label(std::move(label)),
          progress(progress) {}

    void Layout(toolkit::Size size) override {
        background->Resize(size);
        label->Resize(size);
        updateBar();
    }

    // The label does not count.
    toolkit::Size MinSize() const override {
        const float side = 2 * toolkit::themeSize("innerPadding");
        return {side, side};
    }

    void Refresh() override {
        applyTheme();
        updateBar();
        toolkit::requestRepaint(*background);
        toolkit::requestRepaint(*bar);
        toolkit::requestRepaint(progress);
    }

private:
    void applyTheme() {
        background->FillColor = backgroundColor;
        bar->FillColor = toolkit::themeColor("primary");
        label->Color = toolkit::themeColor("foreground");
        label->TextSize = toolkit::themeSize("text");
    }

    void updateBar() {
        // Clamping comes before the division, so that with Min below Max the ratio stays between 0
        // and 1.
        if (progress.Value < progress.Min) progress.Value = progress.Min;
        if (progress.Value > progress.Max) progress.Value = progress.Max;
        float ratio =
            static_cast<float>(progress.Value - progress.Min) / static_cast<float>(progress.Max - progress.Min);
        // Min equal to Max leaves no range to show a fraction of.
        if (std::isnan(ratio)) ratio = 0;
        // The percentage is cut, not rounded: a ratio of 0.375 shows 37%.
        label->Content =
            progress.TextFormatter ? progress.TextFormatter() : std::to_string(truncatedInteger(100.0f * ratio)) + "%";
        const toolkit::Size size = progress.Size();
        bar->Move({barInset, barInset});
        // At a ratio of 0.5 a widget of 100 by 20 gets a bar of 45 by 10.
        bar->Resize({(size.width - 2 * barInset) * ratio, size.height - 2 * barInset});
    }

    std::shared_ptr<toolkit::Rectangle> background;
    std::shared_ptr<toolkit::Rectangle> bar;
    std::shared_ptr<toolkit::Text> label;
    ProgressBar& progress;
};

}  // namespace

std::unique_ptr<toolkit::WidgetRenderer> ProgressBar::CreateRenderer() {
    // A range left at its defaults becomes 0 to 1, so Value can be given as a fraction.
    if (Min == 0 && Max == 0) Max = 1;
    auto background = std::make_shared<toolkit::Rectangle>(backgroundColor);
    background->StrokeColor = backgroundColor;
    background->StrokeWidth = backgroundStrokeWidth;
    auto bar = std::make_shared<toolkit::Rectangle>(toolkit::themeColor("primary"));
    auto label = std::make_shared<toolkit::Text>("0%", toolkit::themeColor("foreground"));
    label->TextSize = toolkit::themeSize("text");
    label->Alignment = toolkit::TextAlign::Center;
    label->Style.bold = true;
    return std::make_unique<ProgressRenderer>(std::move(background), std::move(bar), std::move(label), *this);
}

std::int64_t truncatedInteger(double x) {
    // 2^63 is exact as a double while the largest int64 is not, hence >= for the upper end and <
    // for the lower: -2^63 itself still fits. Outside these bounds, or for NaN, the cast would be
    // undefined.
    constexpr double limit = 0x1p63;
    if (std::isnan(x)) return 0;
    if (x >= limit) return std::numeric_limits<std::int64_t>::max();
    if (x < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

}  // namespace zorvik
