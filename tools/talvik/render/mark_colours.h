// The colours of the marks that the overlay and the review page's
// thumbnails both draw, so that a thumbnail reads as its overlay does.
#pragma once

#include "render/canvas.h"

namespace talvik::cli {

inline constexpr Colour kPalmColour = {255, 120, 0};
inline constexpr Colour kFingerColour = {0, 200, 60};
inline constexpr Colour kFingerLabelColour = {0, 135, 40};
inline constexpr Colour kCreaseColour = {255, 30, 30};

}  // namespace talvik::cli
