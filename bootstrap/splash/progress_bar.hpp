#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "toolkit/widget.hpp"

namespace zorvik {

// The splash's progress widget: a dark background, a bar in the theme's primary colour whose
// width shows the fraction done, and a centred label.
class ProgressBar : public toolkit::WidgetBase {
public:
    std::unique_ptr<toolkit::WidgetRenderer> CreateRenderer() override;

    double Min = 0;
    double Max = 0;
    // Clamped into [Min, Max] and stored back at every layout and refresh.
    double Value = 0;
    // Gives the label's text; without one the label shows the percentage.
    std::function<std::string()> TextFormatter;
};

// x truncated toward zero, saturated at the ends of the 64-bit range, and 0 for NaN.
std::int64_t truncatedInteger(double x);

}  // namespace zorvik
