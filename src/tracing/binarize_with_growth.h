#pragma once

#include <cstdint>

#include "core/detection_workspace.h"

namespace talvik {

// Hysteresis binarisation of intRaster into byteRaster (0 dark, 1 bright),
// with a dark band along each finger line, growing on bit masks through the
// workspace's kernels.
void binarizeWithGrowth(DetectionWorkspace& workspace);

// The same binarisation growing pixel by pixel along every row and column:
// the reference of binarizeWithGrowth.
void binarizeWithGrowthReference(DetectionWorkspace& workspace);

// Draws the 30-pixel dark band of the line from (xTop, 0) to (xBottom, 125),
// starting at the first visited point whose centre pixel is dark.
void darkenFingerBand(int xTop, int xBottom, DetectionWorkspace& workspace);

// The reference kernels and the kernels of each level
// (TracingKernels::sumUnsignedCells, writeSeeds and growableBits).
uint64_t sumUnsignedCellsReference(const int32_t* cells, int count);
uint64_t sumUnsignedCellsSse2(const int32_t* cells, int count);
uint64_t sumUnsignedCellsAvx2(const int32_t* cells, int count);
void writeSeedsReference(uint8_t* bytes, const int32_t* cells, int count, uint32_t seed);
void writeSeedsSse2(uint8_t* bytes, const int32_t* cells, int count, uint32_t seed);
void writeSeedsAvx2(uint8_t* bytes, const int32_t* cells, int count, uint32_t seed);
void growableBitsReference(const int32_t* cells, uint32_t growth, uint64_t* words);
void growableBitsSse2(const int32_t* cells, uint32_t growth, uint64_t* words);
void growableBitsAvx2(const int32_t* cells, uint32_t growth, uint64_t* words);

}  // namespace talvik
