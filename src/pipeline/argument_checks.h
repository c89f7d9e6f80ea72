// The checks every entry point makes on an image before it reaches the
// driver or the extraction.
#pragma once

#include <talvik/talvik.h>

namespace talvik {

// Sizes outside 1 ... TALVIK_MAX_DIMENSION are refused: the scaling's region
// sizes are 16-bit, and the scale values need a positive size. So is an
// image more than TALVIK_MAX_ASPECT_RATIO times taller than wide: the line
// search's work grows with the square of height / width (its slant unit is
// 100 * height / width columns, and it walks up to four of them per line).
// Measured in a release build against a 2000 x 2500 palm image (about 28 ms),
// the worst content at 20 (100 x 2000, or 1 x 20) takes 3.5 times as long,
// at 25 more than 5 times, and at 25 it would pass ten times once the other
// stages alone got twice as fast; 20 keeps that margin. The product cannot
// overflow: 20 * 32767 fits an int.
inline bool validImageSize(int width, int height) {
    return width >= 1 && width <= TALVIK_MAX_DIMENSION && height >= 1 &&
           height <= TALVIK_MAX_DIMENSION &&
           height <= TALVIK_MAX_ASPECT_RATIO * width;
}

// Whether a cut-out of outW x outH fits the buffer bound the header
// publishes for a width x height input (zero for sizes out of range, so
// nothing fits then).
inline bool withinCutOutBound(int outW, int outH, int width, int height) {
    return outW <= Talvik_maxCutOutWidth(width, height) &&
           outH <= Talvik_maxCutOutHeight(width, height);
}

}  // namespace talvik
