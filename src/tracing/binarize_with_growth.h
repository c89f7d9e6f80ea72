#pragma once

#include "core/detection_workspace.h"
#include "core/simd_level.h"

namespace talvik {

// Hysteresis binarisation of intRaster into byteRaster (0 dark, 1 bright),
// with a dark band along each finger line.
void binarizeWithGrowth(DetectionWorkspace& workspace);

// The same binarisation growing pixel by pixel along every row and column:
// the plain reference of binarizeWithGrowth, which grows on bit masks.
void binarizeWithGrowthPlain(DetectionWorkspace& workspace);

// binarizeWithGrowth through the given instruction level; the bit-mask
// growth at every level, Plain with cell-by-cell comparisons.
void binarizeWithGrowthWith(SimdLevel level, DetectionWorkspace& workspace);

// Draws the 30-pixel dark band of the line from (xTop, 0) to (xBottom, 125),
// starting at the first visited point whose centre pixel is dark.
void darkenFingerBand(int xTop, int xBottom, DetectionWorkspace& workspace);

}  // namespace talvik
