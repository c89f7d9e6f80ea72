#include "preparation/smooth_raster.h"

#include <cstdint>

namespace talvik {

namespace {

// The two halves are truncated separately: 1,1,1 gives 0 and 255,255,255
// gives 254, unlike (p + 2q + s) >> 2. The outer sum is formed in 64 bits;
// the result then fits in 32 bits whatever the cells hold.
inline int32_t smoothThree(int32_t before, int32_t centre, int32_t after) {
    const int64_t outer = (static_cast<int64_t>(before) + after) >> 2;
    return static_cast<int32_t>(outer + (centre >> 1));
}

}  // namespace

void smoothRaster(DetectionWorkspace& workspace) {
    const int32_t* ints = workspace.intRaster;
    uint8_t* bytes = workspace.byteRaster;

    for (int r = 0; r < kRasterHeight; ++r) {
        const int32_t* in = ints + r * kRasterWidth;
        uint8_t* out = bytes + r * kRasterWidth;
        for (int x = 1; x < kRasterWidth - 1; ++x) {
            out[x] = static_cast<uint8_t>(smoothThree(in[x - 1], in[x], in[x + 1]) & 0xFF);
        }
        out[0] = out[1];
        out[kRasterWidth - 1] = out[kRasterWidth - 2];
    }

    // The column pass reads only byteRaster, so walking it row by row gives
    // the same result as column by column and stays in cache.
    int32_t* result = workspace.intRaster;
    for (int r = 1; r < kRasterHeight - 1; ++r) {
        const uint8_t* above = bytes + (r - 1) * kRasterWidth;
        const uint8_t* centre = bytes + r * kRasterWidth;
        const uint8_t* below = bytes + (r + 1) * kRasterWidth;
        int32_t* out = result + r * kRasterWidth;
        for (int x = 0; x < kRasterWidth; ++x) {
            out[x] = smoothThree(above[x], centre[x], below[x]);
        }
    }
    for (int x = 0; x < kRasterWidth; ++x) {
        result[x] = result[kRasterWidth + x];
        result[(kRasterHeight - 1) * kRasterWidth + x] =
            result[(kRasterHeight - 2) * kRasterWidth + x];
    }
}

}  // namespace talvik
