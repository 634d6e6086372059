/*
 * Wraps linked-in font data as spans, each running from a start symbol to an end symbol that marks
 * one past the last byte.
 */
#include "toolkit/embedded_fonts.hpp"

extern "C" {
extern const unsigned char toolkitRegularFont[];
extern const unsigned char toolkitRegularFontEnd[];
extern const unsigned char toolkitBoldFont[];
extern const unsigned char toolkitBoldFontEnd[];
}

namespace toolkit {

std::span<const unsigned char> embeddedRegularFont() { return {toolkitRegularFont, toolkitRegularFontEnd}; }

std::span<const unsigned char> embeddedBoldFont() { return {toolkitBoldFont, toolkitBoldFontEnd}; }

}  // namespace toolkit
