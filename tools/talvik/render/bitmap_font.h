// A built-in 5 x 7 pixel font for the overlay's labels and legend: digits,
// capital letters (small letters are drawn as capitals) and a little
// punctuation. Characters it lacks are drawn as '?'.
#pragma once

#include <string_view>

#include "render/canvas.h"

namespace talvik::cli {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;

// Width and height in pixels of a text drawn at the given scale, one
// column of spacing between characters.
int textWidth(std::string_view text, int scale);
inline int textHeight(int scale) { return kGlyphHeight * scale; }

// Draws the text with its top-left corner at (x, y), each font pixel as a
// scale x scale square.
void drawText(RgbCanvas& canvas, int x, int y, std::string_view text, int scale, Colour colour);

}  // namespace talvik::cli
