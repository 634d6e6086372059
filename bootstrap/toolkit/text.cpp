/*
 * Takes the theme's text size once, at construction, but measures the line anew at each MinSize
 * call.
 */
#include "toolkit/text.hpp"

#include "toolkit/font_face.hpp"

namespace toolkit {

Text::Text(std::string content, toolkit::Color color)
    : Content(std::move(content)), Color(color), TextSize(themeSize("text")) {}

Size Text::MinSize() {
    const TextMetrics metrics = measureText(Content, TextSize, Style);
    return {metrics.width, metrics.height};
}

}  // namespace toolkit
