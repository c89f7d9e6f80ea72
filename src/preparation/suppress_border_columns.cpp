#include "preparation/suppress_border_columns.h"

#include <cstdint>

#include "preparation/preparation_kernels.h"
#include "preparation/raster_sums.h"

namespace talvik {

namespace {

constexpr int kBandWidth = 125;
constexpr int kHalfRows = kRasterHeight / 2;
constexpr double kHalfCells = static_cast<double>(kHalfRows) * kRasterWidth;

// Sum over whole rows [firstRow, endRow); 64 bits so that no raster content
// can overflow it.
int64_t sumRows(const int32_t* raster, int firstRow, int endRow) {
    int64_t sum = 0;
    for (int i = firstRow * kRasterWidth; i < endRow * kRasterWidth; ++i) {
        sum += raster[i];
    }
    return sum;
}

void raiseColumn(int32_t* raster, int x, int32_t fillLevel) {
    for (int r = 0; r < kRasterHeight; ++r) {
        int32_t& value = raster[r * kRasterWidth + x];
        if (value < fillLevel) {
            value = fillLevel;
        }
    }
}

void columnSumsByColumns(const int32_t* raster, int firstColumn, int64_t* sums) {
    for (int i = 0; i < kBandWidth; ++i) {
        int64_t sum = 0;
        for (int r = 0; r < kRasterHeight; ++r) {
            sum += raster[r * kRasterWidth + firstColumn + i];
        }
        sums[i] = sum;
    }
}

// One border band of kBandWidth columns starting at firstColumn. All column
// means are taken before anything is raised, so raising cannot steer the
// walk outward from the darkest column.
void suppressBand(const PreparationKernels* kernels, int32_t* raster, int firstColumn,
                  double darkLimit, int32_t fillLevel) {
    int64_t sums[kBandWidth];
    if (kernels != nullptr) {
        kernels->sumColumns(raster, firstColumn, kBandWidth, sums);
    } else {
        columnSumsByColumns(raster, firstColumn, sums);
    }
    double colMean[kBandWidth];
    for (int i = 0; i < kBandWidth; ++i) {
        colMean[i] = static_cast<double>(sums[i]) * 0.004;
    }

    double minimum = darkLimit;
    int best = -1;
    for (int i = 0; i < kBandWidth; ++i) {
        if (colMean[i] < minimum) {
            minimum = colMean[i];
            best = i;
        }
    }
    if (best < 0) {
        return;
    }

    const double spreadLimit = 255 - (255 - minimum) * 0.25;
    for (int i = best; i < kBandWidth && colMean[i] < spreadLimit; ++i) {
        raiseColumn(raster, firstColumn + i, fillLevel);
    }
    for (int i = best - 1; i >= 0 && colMean[i] < spreadLimit; --i) {
        raiseColumn(raster, firstColumn + i, fillLevel);
    }
}

// With a table, the sums row by row through its kernels; without, the
// reference's column by column.
void suppressWith(DetectionWorkspace& workspace, const PreparationKernels* kernels) {
    int32_t* raster = workspace.intRaster;
    const auto sum = [&](int firstRow, int endRow) {
        return kernels != nullptr ? sumOfRows(*kernels, raster, firstRow, endRow)
                                  : sumRows(raster, firstRow, endRow);
    };
    const double meanTop = static_cast<double>(sum(0, kHalfRows)) / kHalfCells;
    const double meanBottom = static_cast<double>(sum(kHalfRows, kRasterHeight)) / kHalfCells;
    // Means of int32 cells stay within the int32 range, and so do these
    // levels; the conversions truncate toward zero.
    const int32_t fillLevel = static_cast<int32_t>(255 - (255 - meanTop) * 0.5);
    const double darkLimit = static_cast<int32_t>(meanBottom * 0.75);

    suppressBand(kernels, raster, 0, darkLimit, fillLevel);
    suppressBand(kernels, raster, kRasterWidth - kBandWidth, darkLimit, fillLevel);
}

}  // namespace

void suppressBorderColumns(DetectionWorkspace& workspace) {
    suppressWith(workspace, workspace.preparationKernels);
}

void suppressBorderColumnsReference(DetectionWorkspace& workspace) {
    suppressWith(workspace, nullptr);
}

// Row by row, so that the rows are read in order.
void sumColumnsReference(const int32_t* raster, int firstColumn, int columns, int64_t* sums) {
    for (int i = 0; i < columns; ++i) {
        sums[i] = 0;
    }
    for (int r = 0; r < kRasterHeight; ++r) {
        const int32_t* row = raster + r * kRasterWidth + firstColumn;
        for (int i = 0; i < columns; ++i) {
            sums[i] += row[i];
        }
    }
}

}  // namespace talvik
