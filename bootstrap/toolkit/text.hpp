#pragma once

#include <string>

#include "toolkit/canvas_object.hpp"
#include "toolkit/theme.hpp"

namespace toolkit {

enum class TextAlign { Leading, Center, Trailing };

// One line of text in the theme's font, centred vertically in its bounds.
class Text : public BaseObject {
public:
    Text(std::string content, toolkit::Color color);

    // The width and height of the line; a set minimum size is not used.
    toolkit::Size MinSize() override;

    std::string Content;
    toolkit::Color Color;
    float TextSize;
    TextStyle Style;
    TextAlign Alignment = TextAlign::Leading;
};

}  // namespace toolkit
