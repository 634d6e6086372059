/*
 * Turns the current theme's font bytes into cairo faces through FreeType and measures text with
 * them. measureText gets its face from fontFace, which loads on the first request and afterwards
 * answers from a mutex-guarded cache.
 */
#include "toolkit/font_face.hpp"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <mutex>
#include <string>

#include "toolkit/cairo_handles.hpp"

namespace toolkit {
namespace {

FT_Library freetype() {
    // Initialised once, even with several threads; a failure stays null and is not retried.
    static const FT_Library library = [] {
        FT_Library made = nullptr;
        return FT_Init_FreeType(&made) == 0 ? made : nullptr;
    }();
    return library;
}

cairo_font_face_t* loadFace(std::span<const unsigned char> bytes) {
    FT_Face face = nullptr;
    // FreeType does not copy the bytes, so they must stay in memory as long as the face.
    if (!freetype() || FT_New_Memory_Face(freetype(), bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0)
        return nullptr;
    // Both the FreeType face and the cairo face live as long as the process.
    return cairo_ft_font_face_create_for_ft_face(face, 0);
}

}  // namespace

cairo_font_face_t* fontFace(TextStyle style) {
    static std::mutex mutex;
    static std::map<const unsigned char*, cairo_font_face_t*> faces;
    const Resource font = currentTheme().Font(style);
    const std::lock_guard lock(mutex);
    // The key is the address of the bytes, not their content. A failed load stays cached as null.
    auto [entry, added] = faces.try_emplace(font.content.data(), nullptr);
    if (added) entry->second = loadFace(font.content);
    return entry->second;
}

TextMetrics measureText(std::string_view text, float textSize, TextStyle style) {
    cairo_font_face_t* face = fontFace(style);
    if (!face) return {};
    cairo_matrix_t fontMatrix;
    cairo_matrix_t identity;
    cairo_matrix_init_scale(&fontMatrix, textSize, textSize);
    cairo_matrix_init_identity(&identity);
    const FontOptionsPtr options(cairo_font_options_create());
    // The identity matrix keeps the measurements in toolkit units, free of any display scale.
    const ScaledFontPtr font(cairo_scaled_font_create(face, &fontMatrix, &identity, options.get()));
    cairo_font_extents_t fontExtents;
    cairo_text_extents_t textExtents;
    cairo_scaled_font_extents(font.get(), &fontExtents);
    // Cairo needs a terminated string, which a string_view does not promise.
    cairo_scaled_font_text_extents(font.get(), std::string(text).c_str(), &textExtents);
    return {static_cast<float>(textExtents.x_advance), static_cast<float>(fontExtents.ascent),
            static_cast<float>(fontExtents.ascent + fontExtents.descent)};
}

}  // namespace toolkit
