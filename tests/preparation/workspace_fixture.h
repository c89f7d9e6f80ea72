// A zeroed detection workspace on the heap (it is too large for the stack)
// and small helpers to draw into its working rasters.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "core/detection_workspace.h"
#include "pipeline/detection_pipeline.h"
#include "pipeline/kernel_selection.h"

namespace talvik::test {

inline std::unique_ptr<DetectionWorkspace> makeWorkspace(int width = 1000,
                                                         int height = 250) {
    auto workspace = std::make_unique<DetectionWorkspace>();
    setInputGeometry(*workspace, width, height);
    useKernels(*workspace, selectedKernels());
    return workspace;
}

inline int32_t& cell(DetectionWorkspace& ws, int x, int row) {
    return ws.intRaster[row * kRasterWidth + x];
}

inline uint8_t& byteCell(DetectionWorkspace& ws, int x, int row) {
    return ws.byteRaster[row * kRasterWidth + x];
}

// Fills columns [x0, x1) of rows [y0, y1) of intRaster, clipped.
inline void fillInts(DetectionWorkspace& ws, int x0, int y0, int x1, int y1,
                     int32_t value) {
    for (int r = std::max(y0, 0); r < std::min(y1, kRasterHeight); ++r) {
        for (int x = std::max(x0, 0); x < std::min(x1, kRasterWidth); ++x) {
            cell(ws, x, r) = value;
        }
    }
}

inline void fillInts(DetectionWorkspace& ws, int32_t value) {
    fillInts(ws, 0, 0, kRasterWidth, kRasterHeight, value);
}

inline void fillBytes(DetectionWorkspace& ws, uint8_t value) {
    std::fill(ws.byteRaster, ws.byteRaster + kRasterSize, value);
}

}  // namespace talvik::test
