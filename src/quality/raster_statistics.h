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

}  // namespace talvik
