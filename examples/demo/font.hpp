// Text for the demo's figure: a 5 x 7 pixel bitmap font (with two rows below
// the line for descenders) of the printable
// ASCII characters, drawn into an RGB image at an integer scale.
#pragma once

#include <string_view>

#include "png_image.hpp"

namespace demo {

constexpr int kGlyphWidth = 5, kGlyphHeight = 9, kGlyphAdvance = 6;
constexpr int kCapHeight = 7;  // height of a capital letter above the line

// Width in pixels of a line of text at a scale.
int text_width(std::string_view text, int scale);

// Draws one line of text with its top-left corner at (x, y); pixels outside
// the image are skipped, characters outside printable ASCII print as '?'.
void draw_text(Image &image, int x, int y, std::string_view text, int scale, Rgb colour);

}  // namespace demo
