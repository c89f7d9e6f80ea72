#include "preparation/smooth_raster.h"

#include <cstdint>
#include <cstring>

#include "preparation/preparation_kernels.h"

namespace talvik {

namespace {

// The two halves are truncated separately: 1,1,1 gives 0 and 255,255,255
// gives 254, unlike (p + 2q + s) >> 2. The outer sum is formed in 64 bits;
// the result then fits in 32 bits whatever the cells hold.
int32_t smoothThree(int32_t before, int32_t centre, int32_t after) {
    const int64_t outer = (static_cast<int64_t>(before) + after) >> 2;
    return static_cast<int32_t>(outer + (centre >> 1));
}

void rowPassCellByCell(const int32_t* in, uint8_t* out) {
    for (int x = 1; x < kRasterWidth - 1; ++x) {
        out[x] = static_cast<uint8_t>(smoothThree(in[x - 1], in[x], in[x + 1]) & 0xFF);
    }
}

void columnPassCellByCell(const uint8_t* above, const uint8_t* centre, const uint8_t* below,
                     int32_t* out) {
    for (int x = 0; x < kRasterWidth; ++x) {
        out[x] = smoothThree(above[x], centre[x], below[x]);
    }
}


void smoothOnceReference(DetectionWorkspace& workspace) {
    const int32_t* ints = workspace.intRaster;
    uint8_t* bytes = workspace.byteRaster;

    for (int r = 0; r < kRasterHeight; ++r) {
        uint8_t* out = bytes + r * kRasterWidth;
        rowPassCellByCell(ints + r * kRasterWidth, out);
        out[0] = out[1];
        out[kRasterWidth - 1] = out[kRasterWidth - 2];
    }

    // The column pass reads only byteRaster, so walking it row by row gives
    // the same result as column by column and stays in cache.
    int32_t* result = workspace.intRaster;
    for (int r = 1; r < kRasterHeight - 1; ++r) {
        columnPassCellByCell(bytes + (r - 1) * kRasterWidth, bytes + r * kRasterWidth,
                        bytes + (r + 1) * kRasterWidth, result + r * kRasterWidth);
    }
    for (int x = 0; x < kRasterWidth; ++x) {
        result[x] = result[kRasterWidth + x];
        result[(kRasterHeight - 1) * kRasterWidth + x] =
            result[(kRasterHeight - 2) * kRasterWidth + x];
    }
}

// Several smoothings in one sweep down the raster. Application k smooths
// row r along the row as soon as row r of application k - 1 is complete, and
// row r - 1 along the column once its row below exists, two rows behind
// application k - 1. Between applications the rows wait in small rings of
// bytes (every value after a column pass is at most 254); the last
// application writes its row passes into byteRaster and its column passes
// into intRaster, rows that the first application has already read.
constexpr int kMaxFused = 8;
constexpr int kAlongRing = 3;   // rows of one application's row pass
constexpr int kAcrossRing = 4;  // rows of one application's column pass

constexpr int kRingBytes = kMaxFused * (kAlongRing + kAcrossRing) * kRasterWidth;

void smoothFused(const PreparationKernels& passes, DetectionWorkspace& workspace, int times,
                 uint8_t* rings) {
    int32_t* ints = workspace.intRaster;
    uint8_t* bytes = workspace.byteRaster;
    const int last = times - 1;
    auto alongRow = [&](int k, int r) -> uint8_t* {
        return k == last ? bytes + r * kRasterWidth
                         : rings + (k * kAlongRing + r % kAlongRing) * kRasterWidth;
    };
    auto acrossRow = [&](int k, int r) -> uint8_t* {
        return rings +
               (kMaxFused * kAlongRing + k * kAcrossRing + r % kAcrossRing) * kRasterWidth;
    };
    auto finishAcross = [&](int k, int c) {
        // Rows 0 and 249 repeat their inner neighbours.
        const uint8_t* above = alongRow(k, c - 1);
        const uint8_t* centre = alongRow(k, c);
        const uint8_t* below = alongRow(k, c + 1);
        if (k == last) {
            int32_t* out = ints + c * kRasterWidth;
            passes.smoothColumnToCells(above, centre, below, out);
            if (c == 1) {
                std::memcpy(ints, out, kRasterWidth * sizeof(int32_t));
            }
            if (c == kRasterHeight - 2) {
                std::memcpy(ints + (kRasterHeight - 1) * kRasterWidth, out,
                            kRasterWidth * sizeof(int32_t));
            }
            return;
        }
        uint8_t* out = acrossRow(k, c);
        passes.smoothColumnToBytes(above, centre, below, out);
        if (c == 1) {
            std::memcpy(acrossRow(k, 0), out, kRasterWidth);
        }
        if (c == kRasterHeight - 2) {
            std::memcpy(acrossRow(k, kRasterHeight - 1), out, kRasterWidth);
        }
    };
    for (int tick = 0; tick < kRasterHeight + 2 * last + 1; ++tick) {
        for (int k = 0; k < times; ++k) {
            const int r = tick - 2 * k;
            if (r >= 0 && r < kRasterHeight) {
                if (k == 0) {
                    passes.smoothRowFromCells(ints + r * kRasterWidth, alongRow(k, r));
                } else {
                    passes.smoothRowFromBytes(acrossRow(k - 1, r), alongRow(k, r));
                }
            }
            const int c = r - 1;
            if (c >= 1 && c <= kRasterHeight - 2) {
                finishAcross(k, c);
            }
        }
    }
}

static_assert(kRingBytes <= sizeof(DetectionWorkspace::preparationScratch));

}  // namespace

void smoothRasterRepeated(DetectionWorkspace& workspace, int times) {
    uint8_t* rings = workspace.preparationScratch;
    while (times > 0) {
        const int now = times < kMaxFused ? times : kMaxFused;
        smoothFused(*workspace.preparationKernels, workspace, now, rings);
        times -= now;
    }
}

void smoothRaster(DetectionWorkspace& workspace) { smoothRasterRepeated(workspace, 1); }

void smoothRasterReference(DetectionWorkspace& workspace, int times) {
    for (int i = 0; i < times; ++i) {
        smoothOnceReference(workspace);
    }
}

void smoothRowFromCellsReference(const int32_t* in, uint8_t* out) {
    rowPassCellByCell(in, out);
    out[0] = out[1];
    out[kRasterWidth - 1] = out[kRasterWidth - 2];
}

void smoothRowFromBytesReference(const uint8_t* in, uint8_t* out) {
    for (int x = 1; x < kRasterWidth - 1; ++x) {
        out[x] = static_cast<uint8_t>(smoothThree(in[x - 1], in[x], in[x + 1]));
    }
    out[0] = out[1];
    out[kRasterWidth - 1] = out[kRasterWidth - 2];
}

void smoothColumnToBytesReference(const uint8_t* above, const uint8_t* centre,
                                  const uint8_t* below, uint8_t* out) {
    for (int x = 0; x < kRasterWidth; ++x) {
        out[x] = static_cast<uint8_t>(smoothThree(above[x], centre[x], below[x]));
    }
}

void smoothColumnToCellsReference(const uint8_t* above, const uint8_t* centre,
                                  const uint8_t* below, int32_t* out) {
    columnPassCellByCell(above, centre, below, out);
}

}  // namespace talvik
