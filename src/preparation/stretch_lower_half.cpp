#include "preparation/stretch_lower_half.h"

#include <cstdint>

namespace talvik {

namespace {

constexpr int kFirstCell = (kRasterHeight / 2) * kRasterWidth;
constexpr double kHalfCells = static_cast<double>(kRasterSize - kFirstCell);

}  // namespace

void stretchLowerHalf(DetectionWorkspace& workspace) {
    int32_t* raster = workspace.intRaster;

    int64_t sum = 0;
    for (int i = kFirstCell; i < kRasterSize; ++i) {
        sum += raster[i];
    }
    const double mean = static_cast<double>(sum) / kHalfCells;

    int darkCount = 0;
    for (int i = kFirstCell; i < kRasterSize; ++i) {
        if (static_cast<double>(raster[i]) < mean) {
            ++darkCount;
        }
    }

    // No value below the mean makes the quotient infinite: the widest range.
    double width = 255;
    if (darkCount > 0) {
        width = (kHalfCells / darkCount * 1.5 + 1) * (256 - mean);
        if (width > 255) {
            width = 255;
        }
    }
    // darkCount <= 125000 and mean <= 255 keep width >= 2.5, so the gain is
    // finite.
    const double base = 255 - width;
    const double gain = 255 / width;

    for (int i = kFirstCell; i < kRasterSize; ++i) {
        const double value = static_cast<double>(raster[i]);
        if (value < base) {
            raster[i] = 0;
            continue;
        }
        // The product can fall just short of 255 for the brightest value;
        // it is truncated like every other. For values 0..255 it is never
        // negative; the lower clamp only keeps other contents convertible.
        const double product = (value - base) * gain;
        if (product >= 255) {
            raster[i] = 255;
        } else if (product > 0) {
            raster[i] = static_cast<int32_t>(product);
        } else {
            raster[i] = 0;
        }
    }
}

}  // namespace talvik
