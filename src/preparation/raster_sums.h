// Sums of whole rows of a working raster, shared by the stages that take
// means of its halves.
#pragma once

#include <cstdint>

#include "preparation/preparation_kernels.h"

namespace talvik {

// Sum of rows firstRow .. endRow - 1 of a working raster, every cell a
// signed 32-bit value added in 64 bits, through the table's sumCells kernel
// (the same sum in any order, since integer addition is exact).
int64_t sumOfRows(const PreparationKernels& kernels, const int32_t* raster, int firstRow,
                  int endRow);

// The reference kernel and the kernels of each level (PreparationKernels::sumCells).
int64_t sumCellsReference(const int32_t* cells, int count);
int64_t sumCellsSse2(const int32_t* cells, int count);
int64_t sumCellsAvx2(const int32_t* cells, int count);
int64_t sumCellsAvx512(const int32_t* cells, int count);

}  // namespace talvik
