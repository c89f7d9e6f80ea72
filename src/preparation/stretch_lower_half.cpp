#include "preparation/stretch_lower_half.h"

#include <cmath>
#include <cstdint>

#include "preparation/preparation_kernels.h"
#include "preparation/raster_sums.h"
#include "preparation/stretch_lower_half_kernels.h"

namespace talvik {

namespace {

constexpr int kFirstCell = (kRasterHeight / 2) * kRasterWidth;
constexpr int kHalfCellCount = kRasterSize - kFirstCell;
constexpr double kHalfCells = static_cast<double>(kHalfCellCount);

// The widest range when no value lies below the mean, where the quotient
// would be infinite.
StretchMapping stretchOf(double mean, int darkCount) {
    double width = 255;
    if (darkCount > 0) {
        width = (kHalfCells / darkCount * 1.5 + 1) * (256 - mean);
        if (width > 255) {
            width = 255;
        }
    }
    // darkCount <= 125000 and mean <= 255 keep width >= 2.5, so the gain is
    // finite.
    return StretchMapping{255 - width, 255 / width};
}

}  // namespace

void stretchLowerHalfReference(DetectionWorkspace& workspace) {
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

    const StretchMapping stretch = stretchOf(mean, darkCount);
    for (int i = kFirstCell; i < kRasterSize; ++i) {
        raster[i] = stretched(raster[i], stretch);
    }
}

// Every table entry is the reference's result for its value. An integer
// lies below a double exactly when it lies below the double's ceiling.
void stretchLowerHalf(DetectionWorkspace& workspace) {
    const PreparationKernels& kernels = *workspace.preparationKernels;
    int32_t* raster = workspace.intRaster;
    const int64_t sum = sumOfRows(kernels, raster, kRasterHeight / 2, kRasterHeight);
    const double mean = static_cast<double>(sum) / kHalfCells;
    const int32_t limit = static_cast<int32_t>(static_cast<int64_t>(std::ceil(mean)));
    const StretchMapping stretch =
        stretchOf(mean, kernels.countBelow(raster + kFirstCell, kHalfCellCount, limit));
    int32_t table[256];
    for (int v = 0; v < 256; ++v) {
        table[v] = stretched(v, stretch);
    }
    kernels.stretchCells(raster + kFirstCell, kHalfCellCount, table, stretch);
}

int countBelowReference(const int32_t* cells, int count, int32_t limit) {
    int below = 0;
    for (int i = 0; i < count; ++i) {
        if (cells[i] < limit) {
            ++below;
        }
    }
    return below;
}

void stretchCellsReference(int32_t* cells, int count, const int32_t* table,
                           const StretchMapping& mapping) {
    for (int i = 0; i < count; ++i) {
        cells[i] = stretchedCell(cells[i], table, mapping);
    }
}

}  // namespace talvik
