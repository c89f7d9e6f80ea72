/*
 * Fills the preparation slots of a kernel table in layers, so a slot that a faster level lacks
 * keeps the kernel laid down before it. The level is read from the table and not set here, so the
 * caller must choose it first. Since each slot restarts from its reference kernel, a second call
 * at a lower level leaves no faster kernel behind.
 */
#include "preparation/install_kernels.h"

#include "preparation/find_guide_lines_kernels.h"
#include "preparation/raster_sums.h"
#include "preparation/smooth_raster.h"
#include "preparation/stretch_lower_half_kernels.h"
#include "preparation/suppress_border_columns.h"

namespace talvik {

void installPreparationKernels(KernelTable& table) {
    table.sumCells = sumCellsReference;
    table.sumColumns = sumColumnsReference;
    table.countBelow = countBelowReference;
    table.stretchCells = stretchCellsReference;
    table.smoothRowFromCells = smoothRowFromCellsReference;
    table.smoothRowFromBytes = smoothRowFromBytesReference;
    table.smoothColumnToBytes = smoothColumnToBytesReference;
    table.smoothColumnToCells = smoothColumnToCellsReference;
    table.fillScoringRaster = fillScoringRasterReference;
    table.scoreSlant = scoreSlantReference;
#if defined(TALVIK_X86_KERNELS)
    // An AVX2 table passes through this block too, and keeps sumColumnsSse2 and
    // fillScoringRasterSse2 from it.
    if (table.level >= SimdLevel::Sse2) {
        table.sumCells = sumCellsSse2;
        table.sumColumns = sumColumnsSse2;
        table.countBelow = countBelowSse2;
        table.smoothRowFromCells = smoothRowFromCellsSse2;
        table.smoothRowFromBytes = smoothRowFromBytesSse2;
        table.smoothColumnToBytes = smoothColumnToBytesSse2;
        table.smoothColumnToCells = smoothColumnToCellsSse2;
        table.fillScoringRaster = fillScoringRasterSse2;
        table.scoreSlant = scoreSlantSse2;
    }
    // Has to follow the SSE2 block, which would otherwise overwrite these kernels.
    if (table.level >= SimdLevel::Avx2) {
        table.sumCells = sumCellsAvx2;
        table.countBelow = countBelowAvx2;
        table.stretchCells = stretchCellsAvx2;
        table.smoothRowFromCells = smoothRowFromCellsAvx2;
        table.smoothRowFromBytes = smoothRowFromBytesAvx2;
        table.smoothColumnToBytes = smoothColumnToBytesAvx2;
        table.smoothColumnToCells = smoothColumnToCellsAvx2;
        table.scoreSlant = scoreSlantAvx2;
    }
#endif
}

}  // namespace talvik
