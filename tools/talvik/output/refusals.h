// The reasons the library refuses an image or a rectangle, in words that
// name the rule, for the tool's messages. The library itself answers with a
// status code alone.
#pragma once

#include <talvik/talvik.hpp>

#include <string>

namespace talvik::cli {

// Why an image of this size is refused: a side outside 1 ... 32767, or a
// height more than 20 times the width.
std::string sizeRefusal(int width, int height);

// Why the extraction refuses these corners (bottom-right, bottom-left,
// top-left, top-right), checked in the extraction's own order; empty when
// none of its rules refuses them.
std::string cornersRefusal(const Corners& corners);

}  // namespace talvik::cli
