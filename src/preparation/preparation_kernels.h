// The preparation layer's kernel table: the loops of border suppression,
// line search, contrast stretch and smoothing whose instruction level may
// differ, one pointer each. The stages call through the workspace's
// preparationKernels; every level gives the same bytes.
#pragma once

#include <cstdint>

#include "core/detection_workspace.h"

namespace talvik {

// The contrast stretch of the lower half: values below base become 0, the
// others (value - base) * gain, truncated and clamped to 255.
struct StretchMapping {
    double base;
    double gain;
};

struct PreparationKernels {
    // Sum of `count` cells, in 64 bits.
    int64_t (*sumCells)(const int32_t* cells, int count);
    // The sums of `columns` columns from firstColumn over all rows of a
    // working raster, each in 64 bits.
    void (*sumColumns)(const int32_t* raster, int firstColumn, int columns, int64_t* sums);
    // Cells below `limit`.
    int (*countBelow)(const int32_t* cells, int count, int32_t limit);
    // Stretches `count` cells: a byte through `table` (the stretched value of
    // each of 0 ... 255), any other value through the mapping.
    void (*stretchCells)(int32_t* cells, int count, const int32_t* table,
                         const StretchMapping& mapping);
    // The four passes of one smoothing of a 1000-column row: along a row
    // (from cells, or from bytes after the first smoothing), and across three
    // rows (into bytes between smoothings, into cells after the last).
    void (*smoothRowFromCells)(const int32_t* in, uint8_t* out);
    void (*smoothRowFromBytes)(const uint8_t* in, uint8_t* out);
    void (*smoothColumnToBytes)(const uint8_t* above, const uint8_t* centre,
                                const uint8_t* below, uint8_t* out);
    void (*smoothColumnToCells)(const uint8_t* above, const uint8_t* centre,
                                const uint8_t* below, int32_t* out);
    // The scoring raster of the line search from intRaster; returns its
    // smallest value.
    int (*fillScoringRaster)(const int32_t* cells, uint8_t* bytes, bool inverted);
    // The raw scores of `count` pivots (31 columns apart, ascending) for one
    // slant; `padded` is the line search's padded copy of the upper rows.
    void (*scoreSlant)(const DetectionWorkspace& workspace, int64_t slant, const int* pivots,
                       int count, int floorValue, const uint8_t* padded, double* raw);
};

}  // namespace talvik
