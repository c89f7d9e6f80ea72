/*
 * Binds each pointer of the kernel table to a function for the given level, so that stages calling
 * through the table need not test the level themselves. Later blocks overwrite earlier ones, so
 * their order, lowest level first, decides which kernel wins.
 */
#include "preparation/install_kernels.h"

#include "preparation/find_guide_lines_kernels.h"
#include "preparation/raster_sums.h"
#include "preparation/smooth_raster.h"
#include "preparation/stretch_lower_half_kernels.h"
#include "preparation/suppress_border_columns.h"

namespace talvik {

void installPreparationKernels(PreparationKernels& kernels, [[maybe_unused]] SimdLevel level) {
    // Every pointer gets a reference kernel here, so a slot that no later block touches can still
    // be called. Without TALVIK_X86_KERNELS these assignments stand and level goes unread.
    kernels.sumCells = sumCellsReference;
    kernels.sumColumns = sumColumnsReference;
    kernels.countBelow = countBelowReference;
    kernels.stretchCells = stretchCellsReference;
    kernels.smoothRowFromCells = smoothRowFromCellsReference;
    kernels.smoothRowFromBytes = smoothRowFromBytesReference;
    kernels.smoothColumnToBytes = smoothColumnToBytesReference;
    kernels.smoothColumnToCells = smoothColumnToCellsReference;
    kernels.fillScoringRaster = fillScoringRasterReference;
    kernels.scoreSlant = scoreSlantReference;
#if defined(TALVIK_X86_KERNELS)
    if (level >= SimdLevel::Sse2) {
        kernels.sumCells = sumCellsSse2;
        kernels.sumColumns = sumColumnsSse2;
        kernels.countBelow = countBelowSse2;
        kernels.smoothRowFromCells = smoothRowFromCellsSse2;
        kernels.smoothRowFromBytes = smoothRowFromBytesSse2;
        kernels.smoothColumnToBytes = smoothColumnToBytesSse2;
        kernels.smoothColumnToCells = smoothColumnToCellsSse2;
        kernels.fillScoringRaster = fillScoringRasterSse2;
        kernels.scoreSlant = scoreSlantSse2;
    }
    // sumColumns and fillScoringRaster are not assigned here and keep their SSE2 kernels from the
    // block above.
    if (level >= SimdLevel::Avx2) {
        kernels.sumCells = sumCellsAvx2;
        kernels.countBelow = countBelowAvx2;
        kernels.stretchCells = stretchCellsAvx2;
        kernels.smoothRowFromCells = smoothRowFromCellsAvx2;
        kernels.smoothRowFromBytes = smoothRowFromBytesAvx2;
        kernels.smoothColumnToBytes = smoothColumnToBytesAvx2;
        kernels.smoothColumnToCells = smoothColumnToCellsAvx2;
        kernels.scoreSlant = scoreSlantAvx2;
    }
    // countBelow, stretchCells and scoreSlant keep their AVX2 kernels, so the table at this level
    // mixes SSE2, AVX2 and AVX-512 functions.
    if (level >= SimdLevel::Avx512) {
        kernels.smoothRowFromCells = smoothRowFromCellsAvx512;
        kernels.smoothRowFromBytes = smoothRowFromBytesAvx512;
        kernels.smoothColumnToBytes = smoothColumnToBytesAvx512;
        kernels.smoothColumnToCells = smoothColumnToCellsAvx512;
        kernels.sumCells = sumCellsAvx512;
    }
#endif
}

}  // namespace talvik
