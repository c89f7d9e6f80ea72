#include "preparation/stretch_lower_half.h"

#include <cmath>
#include <cstdint>

#include "core/simd_level.h"
#include "preparation/raster_sums.h"

#if TALVIK_HAVE_SSE2
#include <immintrin.h>
#endif

namespace talvik {

namespace {

constexpr int kFirstCell = (kRasterHeight / 2) * kRasterWidth;
constexpr double kHalfCells = static_cast<double>(kRasterSize - kFirstCell);

struct Stretch {
    double base;
    double gain;
};

// The widest range when no value lies below the mean, where the quotient
// would be infinite.
Stretch stretchOf(double mean, int darkCount) {
    double width = 255;
    if (darkCount > 0) {
        width = (kHalfCells / darkCount * 1.5 + 1) * (256 - mean);
        if (width > 255) {
            width = 255;
        }
    }
    // darkCount <= 125000 and mean <= 255 keep width >= 2.5, so the gain is
    // finite.
    return Stretch{255 - width, 255 / width};
}

int32_t stretched(int32_t cell, const Stretch& stretch) {
    const double value = static_cast<double>(cell);
    if (value < stretch.base) {
        return 0;
    }
    // The product can fall just short of 255 for the brightest value; it is
    // truncated like every other. For values 0..255 it is never negative; the
    // lower clamp only keeps other contents convertible.
    const double product = (value - stretch.base) * stretch.gain;
    if (product >= 255) {
        return 255;
    }
    if (product > 0) {
        return static_cast<int32_t>(product);
    }
    return 0;
}

// Cells below the mean: an integer lies below a double exactly when it
// lies below the double's ceiling.
#if TALVIK_HAVE_AVX2_DISPATCH
__attribute__((target("avx2"))) int countBelowAvx2(const int32_t* raster, int32_t limit,
                                                   int& i) {
    __m256i counts = _mm256_setzero_si256();
    const __m256i bound = _mm256_set1_epi32(limit);
    for (; i + 8 <= kRasterSize; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raster + i));
        // Each lane counts down by one (-1) per cell below.
        counts = _mm256_add_epi32(counts, _mm256_cmpgt_epi32(bound, v));
    }
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), counts);
    int count = 0;
    for (const int32_t lane : lanes) {
        count -= lane;
    }
    return count;
}
#endif

int countBelow(SimdLevel level, const int32_t* raster, double mean) {
    const int64_t limit64 = static_cast<int64_t>(std::ceil(mean));
    const int32_t limit = static_cast<int32_t>(limit64);
    int count = 0;
    int i = kFirstCell;
#if TALVIK_HAVE_AVX2_DISPATCH
    if (level == SimdLevel::Avx2) {
        count = countBelowAvx2(raster, limit, i);
    }
#endif
#if TALVIK_HAVE_SSE2
    if (level == SimdLevel::Sse2) {
        __m128i counts = _mm_setzero_si128();
        const __m128i bound = _mm_set1_epi32(limit);
        for (; i + 4 <= kRasterSize; i += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raster + i));
            counts = _mm_add_epi32(counts, _mm_cmplt_epi32(v, bound));
        }
        alignas(16) int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), counts);
        count = -(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
    }
#else
    (void)level;
#endif
    for (; i < kRasterSize; ++i) {
        if (raster[i] < limit) {
            ++count;
        }
    }
    return count;
}

// The stretched value of one cell: a byte from the table, any other value
// through the formula.
int32_t stretchedCell(int32_t cell, const int32_t* table, const Stretch& stretch) {
    return static_cast<uint32_t>(cell) <= 255 ? table[cell] : stretched(cell, stretch);
}

// Every cell of the lower half from cell i on.
void mapCells(int32_t* raster, int i, const int32_t* table, const Stretch& stretch) {
    for (; i < kRasterSize; ++i) {
        raster[i] = stretchedCell(raster[i], table, stretch);
    }
}

#if TALVIK_HAVE_AVX2_DISPATCH
// Eight cells at a time through a gather from the table when all eight
// hold a byte.
__attribute__((target("avx2"))) void mapCellsAvx2(int32_t* raster, const int32_t* table,
                                                  const Stretch& stretch) {
    const __m256i top = _mm256_set1_epi32(255);
    int i = kFirstCell;
    for (; i + 8 <= kRasterSize; i += 8) {
        __m256i* at = reinterpret_cast<__m256i*>(raster + i);
        const __m256i v = _mm256_loadu_si256(at);
        // Unsigned: a negative cell is above 255 too.
        const __m256i bytes = _mm256_cmpeq_epi32(_mm256_max_epu32(v, top), top);
        if (_mm256_movemask_epi8(bytes) == -1) {
            _mm256_storeu_si256(at, _mm256_i32gather_epi32(table, v, 4));
        } else {
            for (int k = 0; k < 8; ++k) {
                raster[i + k] = stretchedCell(raster[i + k], table, stretch);
            }
        }
    }
    mapCells(raster, i, table, stretch);
}
#endif

}  // namespace

void stretchLowerHalfPlain(DetectionWorkspace& workspace) {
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

    const Stretch stretch = stretchOf(mean, darkCount);
    for (int i = kFirstCell; i < kRasterSize; ++i) {
        raster[i] = stretched(raster[i], stretch);
    }
}

// The same stretch with vector sums and counts, and a table of the 256
// stretched bytes for the cells that hold a byte; every entry is the plain
// result for its value.
void stretchLowerHalfWith(SimdLevel level, DetectionWorkspace& workspace) {
    if (!simdLevelAvailable(level)) {
        level = SimdLevel::Plain;
    }
    if (level == SimdLevel::Plain) {
        stretchLowerHalfPlain(workspace);
        return;
    }
    int32_t* raster = workspace.intRaster;
    const int64_t sum = sumOfRowsWith(level, raster, kRasterHeight / 2, kRasterHeight);
    const double mean = static_cast<double>(sum) / kHalfCells;
    const Stretch stretch = stretchOf(mean, countBelow(level, raster, mean));
    int32_t table[256];
    for (int v = 0; v < 256; ++v) {
        table[v] = stretched(v, stretch);
    }
#if TALVIK_HAVE_AVX2_DISPATCH
    if (level == SimdLevel::Avx2) {
        mapCellsAvx2(raster, table, stretch);
        return;
    }
#endif
    mapCells(raster, kFirstCell, table, stretch);
}

void stretchLowerHalf(DetectionWorkspace& workspace) {
    stretchLowerHalfWith(bestSimdLevel(), workspace);
}

}  // namespace talvik
