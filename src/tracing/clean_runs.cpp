#include "tracing/clean_runs.h"

#include <cstdint>

namespace talvik {

namespace {

constexpr int kMinRowRun = 20;
constexpr int kMinColumnRun = 5;
constexpr uint8_t kMarked = 2;

// Brightens every dark run shorter than minLength along one line of pixels
// at base + i * stride, i in 0..count-1.
void brightenShortRuns(uint8_t* bytes, int base, int stride, int count,
                       int minLength) {
    int i = 0;
    while (i < count) {
        if (bytes[base + i * stride] != 0) {
            ++i;
            continue;
        }
        const int s = i;
        while (i < count && bytes[base + i * stride] == 0) {
            ++i;
        }
        if (i - s < minLength) {
            for (int p = s; p < i; ++p) {
                bytes[base + p * stride] = 1;
            }
        }
    }
}

}  // namespace

void removeShortDarkRuns(DetectionWorkspace& workspace) {
    uint8_t* bytes = workspace.byteRaster;
    for (int r = 0; r < kRasterHeight; ++r) {
        brightenShortRuns(bytes, r * kRasterWidth, 1, kRasterWidth, kMinRowRun);
    }
    // The column pass sees what the row pass left.
    for (int x = 0; x < kRasterWidth; ++x) {
        brightenShortRuns(bytes, x, kRasterWidth, kRasterHeight, kMinColumnRun);
    }
}

void refineRowEdges(DetectionWorkspace& workspace) {
    for (int r = 0; r < kRasterHeight; ++r) {
        uint8_t* row = workspace.byteRaster + r * kRasterWidth;
        const int32_t* values = workspace.intRaster + r * kRasterWidth;
        auto grey = [&](int x) {
            return static_cast<double>(static_cast<uint32_t>(values[x]));
        };

        // The runs are measured before any mark is written: marks go into the
        // bright run of an edge, which is the previous run of the next edge.
        int runStart[kRasterWidth + 1];
        uint8_t runValue[kRasterWidth];
        int runCount = 0;
        for (int x = 0; x < kRasterWidth; ++x) {
            if (x == 0 || row[x] != row[x - 1]) {
                runStart[runCount] = x;
                runValue[runCount] = row[x];
                ++runCount;
            }
        }
        runStart[runCount] = kRasterWidth;

        for (int k = 1; k < runCount; ++k) {
            const int b = runStart[k];
            const int p = (b - runStart[k - 1]) >> 1;
            const int h = (runStart[k + 1] - b) >> 1;
            if (p <= 0 || h <= 0) {
                continue;
            }
            uint64_t sum = 0;
            for (int x = b - p; x <= b + h - 1; ++x) {
                sum += static_cast<uint32_t>(values[x]);
            }
            const double mean = static_cast<double>(sum) / static_cast<double>(p + h);
            if (runValue[k] == 0) {
                for (int x = b - 1; x >= b - p + 1; --x) {
                    if (!(grey(x) < mean)) {
                        break;
                    }
                    row[x] = kMarked;
                }
            } else {
                for (int x = b; x <= b + h - 2; ++x) {
                    if (!(grey(x) < mean)) {
                        break;
                    }
                    row[x] = kMarked;
                }
            }
        }
    }
}

}  // namespace talvik
