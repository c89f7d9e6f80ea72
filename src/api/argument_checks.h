// The checks every entry point makes on an image before it reaches the
// driver or the extraction.
#pragma once

#include <talvik/talvik.h>

namespace talvik {

// Sizes outside 1 ... TALVIK_MAX_DIMENSION are refused: the scaling's region
// sizes are 16-bit, and the scale values need a positive size.
inline bool validImageSize(int width, int height) {
    return width >= 1 && width <= TALVIK_MAX_DIMENSION && height >= 1 &&
           height <= TALVIK_MAX_DIMENSION;
}

}  // namespace talvik
