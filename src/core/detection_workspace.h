// The scratch record shared by all detection stages. It lives inside the
// segmentation context and is reused by every call: nothing in it is
// allocated or freed while an image is processed.
#pragma once

#include <cstdint>

#include "core/line_segment.h"

namespace talvik {

inline constexpr int kRasterWidth = 1000;
inline constexpr int kRasterHeight = 250;
inline constexpr int kRasterSize = kRasterWidth * kRasterHeight;

// One run of a row recorded by the component tracing.
struct RunRecord {
    int32_t centre;      // (first + last) >> 1
    int32_t halfLength;  // (last - first) >> 1
};

// Columns startX..endX (inclusive) of one row, pending in the span queue.
struct Span {
    int32_t startX;
    int32_t endX;
    int32_t row;
};

// The flood fill queues spans breadth first, one row below the span that
// produced them, so at any moment the queue holds spans of at most two
// consecutive rows. Bright runs in one row of 1000 columns whose columns 0
// and 999 are frame are at most 499, so 998 spans can be pending; a ring of
// 1024 never overflows and gives the flood exactly as an unbounded queue.
inline constexpr int kSpanQueueCapacity = 1024;

struct SpanQueue {
    Span spans[kSpanQueueCapacity];
    int32_t head;  // next span to take
    int32_t tail;  // next free slot
};

struct PreparationKernels;
struct TracingKernels;

struct DetectionWorkspace {
    int32_t intRaster[kRasterSize];   // row-major, 250 rows x 1000 columns
    uint8_t byteRaster[kRasterSize];  // scoring, smoothing and marking raster
    // Per row, the runs of one trace. Before the tracing writes them the same
    // bytes are the preparation's scratch: the smoothing's row rings and the
    // line search's padded copy, neither of which outlives its stage (both
    // would crowd a thread's stack).
    union {
        RunRecord runGrid[kRasterSize];
        uint8_t preparationScratch[kRasterSize * sizeof(RunRecord)];
    };
    int32_t rowRunCounts[kRasterHeight];
    SpanQueue spanQueue;
    int32_t inputWidth;
    int32_t inputHeight;
    int32_t halfInputHeight;
    int32_t halfInputWidth;
    int32_t meanInputSize;
    double scaleX;     // inputWidth / 1000
    double scaleY;     // inputHeight / 250
    double invScaleX;  // 1000 / inputWidth
    double invScaleY;  // 250 / inputHeight
    int32_t fingerLineCount;
    int32_t gapLineCount;
    LineSegment fingerLines[4];  // raster units, sorted by x2
    LineSegment gapLines[5];     // raster units, sorted by x2
    // The tables the preparation and the tracing stages call through (each
    // declared in its own layer). Last, so that the rasters keep the
    // alignment of the block that holds the workspace.
    const PreparationKernels* preparationKernels;
    const TracingKernels* tracingKernels;
};

}  // namespace talvik
