// The kernel table: every loop whose instruction level may differ, as one
// pointer each. A table is filled once per level, the reference kernels
// first and then the kernels of each level up to it over them, and every
// stage calls through the table it is given (DetectionWorkspace::kernels, or
// an argument). Each kernel gives the same bytes at every level; the
// reference kernels live in their stage's file, the others in the stage
// folder's x86/ files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/simd_level.h"

namespace talvik {

struct DetectionWorkspace;

// The rotation and scale of one cut, in single precision.
struct CutMapping {
    bool mapped;  // false: every pixel is the outside value
    float cs;
    float sn;
    double ox;
    double oy;
};

// The contrast stretch of the lower half: values below base become 0, the
// others (value - base) * gain, truncated and clamped to 255.
struct StretchMapping {
    double base;
    double gain;
};

struct KernelTable {
    SimdLevel level;

    // Geometry. The bilinear fit of an RW x RH region (rows `stride` apart)
    // into DW x DH bytes written `outStride` apart; all sizes positive.
    void (*resample)(const uint8_t* region, int stride, int RW, int RH, uint8_t* out,
                     int outStride, int DW, int DH);
    // The rows of a cut whose mapping is set, on an image of at least 2 x 2
    // pixels that 32-bit offsets can index.
    void (*cutRows)(uint8_t* out, int W, const uint8_t* image, int H, int outW, int outH,
                    const CutMapping& mapping);

    // Preparation. Sum of `count` cells, in 64 bits.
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

    // Tracing. Sum of `count` cells read as unsigned.
    uint64_t (*sumUnsignedCells)(const int32_t* cells, int count);
    // bytes[i] = 1 where cells[i] read as unsigned is at least `seed`, else 0.
    void (*writeSeeds)(uint8_t* bytes, const int32_t* cells, int count, uint32_t seed);
    // Sets bit x of words (x / 64, x % 64) for the columns of a 1000-column
    // row whose cell, read as unsigned, is below `growth`.
    void (*growableBits)(const int32_t* cells, uint32_t growth, uint64_t* words);
    // A 1000-column byte row as bits (x / 64, x % 64; the 24 bits beyond
    // column 999 0; every word written): the columns holding `value`.
    void (*bitsEqualTo)(const uint8_t* bytes, uint8_t value, uint64_t* words);
    // `set` into the bytes of the columns whose bit is set, `clear` elsewhere.
    void (*bytesFromBits)(const uint64_t* words, uint8_t set, uint8_t clear, uint8_t* bytes);
    // For each of `rows` rows, 16 words with bit x - 1 set for every column
    // x of 1 ... 999 whose byte differs from the one before it; every word
    // written.
    void (*rowChangeBits)(const uint8_t* rows, int count, uint64_t* words);
    // The first column from x on (before `end`) whose byte is 0 (wantZero) or
    // not 0, or `end` when there is none.
    int (*findByte)(const uint8_t* row, int x, int end, bool wantZero);
};

}  // namespace talvik
