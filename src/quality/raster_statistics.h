// Statistics of the work raster and the hand mask for the quality
// assessment, on a subsample: every fourth row and every fourth column of
// the 1000 x 250 detection area, some sixteen thousand reads.
#pragma once

#include <cstdint>

#include "quality/quality_record.h"

namespace talvik {

// workRaster: the scaled input, rowLength bytes per row, at least 250 rows
// of at least 1000 columns. mask: the tracing's 1000 x 250 marking raster,
// where 1 is background and every other value hand.
void measureRaster(const uint8_t* workRaster, int rowLength, const uint8_t* mask,
                   RasterStatistics& out);

// The share of the mask's samples (the same subsample) whose place in the
// input image, (column x scaleX, row x scaleY), lies inside the rectangle
// (corners x0 y0 ... x3 y3, in order round it) that are hand; 0 when no
// sample lies inside.
double measurePalmMask(const uint8_t* mask, double scaleX, double scaleY, const double (&corners)[8]);

}  // namespace talvik
