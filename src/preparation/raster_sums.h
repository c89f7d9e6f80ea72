#pragma once

#include <cstdint>

#include "core/simd_level.h"

namespace talvik {

// Sum of rows firstRow .. endRow - 1 of a working raster, every cell a
// signed 32-bit value added in 64 bits; vectorised where the processor
// allows, the same sum in any order since integer addition is exact.
int64_t sumOfRows(const int32_t* raster, int firstRow, int endRow);

// The same sum through the given instruction level.
int64_t sumOfRowsWith(SimdLevel level, const int32_t* raster, int firstRow, int endRow);

}  // namespace talvik
