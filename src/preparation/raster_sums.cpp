/*
 * Adds up whole rows as one run of cells, since rows lie back to back.
 */
#include "preparation/raster_sums.h"

#include "core/detection_workspace.h"

namespace talvik {

int64_t sumOfRows(const PreparationKernels& kernels, const int32_t* raster, int firstRow,
                  int endRow) {
    // Rows 125 to 249 become 125000 cells starting at cell 125000.
    return kernels.sumCells(raster + firstRow * kRasterWidth,
                            (endRow - firstRow) * kRasterWidth);
}

int64_t sumCellsReference(const int32_t* cells, int count) {
    int64_t sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += cells[i];
    }
    return sum;
}

}  // namespace talvik
