// The kernels of the contrast stretch, and the formula they share.
#pragma once

#include <cstdint>

#include "preparation/preparation_kernels.h"

namespace talvik {

// The reference kernels and the kernels of each level
// (PreparationKernels::countBelow and PreparationKernels::stretchCells; SSE2 keeps the
// reference stretchCells).
int countBelowReference(const int32_t* cells, int count, int32_t limit);
int countBelowSse2(const int32_t* cells, int count, int32_t limit);
int countBelowAvx2(const int32_t* cells, int count, int32_t limit);
void stretchCellsReference(int32_t* cells, int count, const int32_t* table,
                           const StretchMapping& mapping);
void stretchCellsAvx2(int32_t* cells, int count, const int32_t* table,
                      const StretchMapping& mapping);

// Internal linkage: each file, compiled for its own level, keeps its own copy.
namespace {

inline int32_t stretched(int32_t cell, const StretchMapping& stretch) {
    const double value = static_cast<double>(cell);
    if (value < stretch.base) {
        return 0;
    }
    // The product can fall just short of 255 for the brightest value; it is
    // truncated like every other. For values 0..255 it is never negative; the
    // lower clamp only keeps other contents convertible.
    const double product = (value - stretch.base) * stretch.gain;
    if (product >= 255) {
        return 255;
    }
    if (product > 0) {
        return static_cast<int32_t>(product);
    }
    return 0;
}

// The stretched value of one cell: a byte from the table, any other value
// through the formula.
inline int32_t stretchedCell(int32_t cell, const int32_t* table, const StretchMapping& stretch) {
    return static_cast<uint32_t>(cell) <= 255 ? table[cell] : stretched(cell, stretch);
}

}  // namespace

}  // namespace talvik
