#include "preparation/suppress_border_columns.h"

#include <cstdint>

#include "core/simd_level.h"
#include "preparation/raster_sums.h"

#if TALVIK_HAVE_SSE2
#include <emmintrin.h>
#endif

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

void columnSumsPlain(const int32_t* raster, int firstColumn, int64_t* sums) {
    for (int i = 0; i < kBandWidth; ++i) {
        int64_t sum = 0;
        for (int r = 0; r < kRasterHeight; ++r) {
            sum += raster[r * kRasterWidth + firstColumn + i];
        }
        sums[i] = sum;
    }
}

// The same sums row by row, four columns at a time, each cell sign-extended
// to 64 bits.
void columnSumsFast(const int32_t* raster, int firstColumn, int64_t* sums) {
    for (int i = 0; i < kBandWidth; ++i) {
        sums[i] = 0;
    }
    for (int r = 0; r < kRasterHeight; ++r) {
        const int32_t* row = raster + r * kRasterWidth + firstColumn;
        int i = 0;
#if TALVIK_HAVE_SSE2
        for (; i + 4 <= kBandWidth; i += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
            const __m128i sign = _mm_srai_epi32(v, 31);
            __m128i* low = reinterpret_cast<__m128i*>(sums + i);
            __m128i* high = reinterpret_cast<__m128i*>(sums + i + 2);
            _mm_storeu_si128(low, _mm_add_epi64(_mm_loadu_si128(low), _mm_unpacklo_epi32(v, sign)));
            _mm_storeu_si128(high,
                             _mm_add_epi64(_mm_loadu_si128(high), _mm_unpackhi_epi32(v, sign)));
        }
#endif
        for (; i < kBandWidth; ++i) {
            sums[i] += row[i];
        }
    }
}

// One border band of kBandWidth columns starting at firstColumn. All column
// means are taken before anything is raised, so raising cannot steer the
// walk outward from the darkest column.
void suppressBand(int32_t* raster, int firstColumn, double darkLimit,
                  int32_t fillLevel, bool fast) {
    int64_t sums[kBandWidth];
    if (fast) {
        columnSumsFast(raster, firstColumn, sums);
    } else {
        columnSumsPlain(raster, firstColumn, sums);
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

void suppressWith(DetectionWorkspace& workspace, SimdLevel level) {
    int32_t* raster = workspace.intRaster;
    const bool fast = level != SimdLevel::Plain;
    const auto sum = [&](int firstRow, int endRow) {
        return fast ? sumOfRowsWith(level, raster, firstRow, endRow)
                    : sumRows(raster, firstRow, endRow);
    };
    const double meanTop = static_cast<double>(sum(0, kHalfRows)) / kHalfCells;
    const double meanBottom = static_cast<double>(sum(kHalfRows, kRasterHeight)) / kHalfCells;
    // Means of int32 cells stay within the int32 range, and so do these
    // levels; the conversions truncate toward zero.
    const int32_t fillLevel = static_cast<int32_t>(255 - (255 - meanTop) * 0.5);
    const double darkLimit = static_cast<int32_t>(meanBottom * 0.75);

    suppressBand(raster, 0, darkLimit, fillLevel, fast);
    suppressBand(raster, kRasterWidth - kBandWidth, darkLimit, fillLevel, fast);
}

}  // namespace

void suppressBorderColumns(DetectionWorkspace& workspace) {
    suppressWith(workspace, bestSimdLevel());
}

void suppressBorderColumnsWith(SimdLevel level, DetectionWorkspace& workspace) {
    suppressWith(workspace, level);
}

void suppressBorderColumnsPlain(DetectionWorkspace& workspace) {
    suppressWith(workspace, SimdLevel::Plain);
}

}  // namespace talvik
