#include "tracing/binarize_with_growth.h"

#include <cmath>
#include <cstdint>

#include "core/simd_level.h"
#include "tracing/row_bits.h"

#if TALVIK_HAVE_SSE2
#include <immintrin.h>
#endif

namespace talvik {

namespace {

constexpr int kHalfRows = kRasterHeight / 2;  // rows 0..124 and 125..249
constexpr double kHalfPixels = static_cast<double>(kHalfRows) * kRasterWidth;

double meanOfRows(const int32_t* intRaster, int firstRow, int rowCount) {
    // Every value is read as unsigned; 125000 values of at most 255 stay far
    // below 2^53, so the integer sum converts to double exactly.
    uint64_t sum = 0;
    const int begin = firstRow * kRasterWidth;
    const int end = (firstRow + rowCount) * kRasterWidth;
    for (int i = begin; i < end; ++i) {
        sum += static_cast<uint32_t>(intRaster[i]);
    }
    return static_cast<double>(sum) / kHalfPixels;
}

double intensity(const int32_t* intRaster, int index) {
    return static_cast<double>(static_cast<uint32_t>(intRaster[index]));
}

// Grows the dark runs of one line of pixels (a row, or the part of a column
// inside one half) into neighbours darker than the threshold. position(i)
// is base + i * stride for i in 0..count-1. The first pixel of the line is
// never reached by backward growth: a row's column 0 and a half's top row
// change only through growth along the other direction.
void growLine(DetectionWorkspace& workspace, int base, int stride, int count,
              double threshold) {
    uint8_t* bytes = workspace.byteRaster;
    const int32_t* values = workspace.intRaster;
    auto at = [&](int i) { return base + i * stride; };

    int position = 0;
    while (position < count) {
        int s = position;
        while (s < count && bytes[at(s)] != 0) {
            ++s;
        }
        if (s == count) {
            return;
        }
        int e = s + 1;
        while (e < count && bytes[at(e)] == 0) {
            ++e;
        }
        for (int p = s - 1; p > 0; --p) {
            if (bytes[at(p)] == 0 || intensity(values, at(p)) >= threshold) {
                break;
            }
            bytes[at(p)] = 0;
        }
        int p = e;
        while (p < count) {
            if (bytes[at(p)] == 0 || intensity(values, at(p)) >= threshold) {
                break;
            }
            bytes[at(p)] = 0;
            ++p;
        }
        // The pixel that stopped forward growth is tested again: when it is
        // dark it starts the next run.
        position = p;
    }
}

// Guide lines lie within the raster; clamping only keeps the conversion to
// int defined for values no line can have (and for NaN).
int truncateColumn(double x) {
    if (!(x > -100000.0)) {
        return -100000;
    }
    if (x > 100000.0) {
        return 100000;
    }
    return static_cast<int>(x);
}

}  // namespace

void darkenFingerBand(int xTop, int xBottom, DetectionWorkspace& workspace) {
    uint8_t* bytes = workspace.byteRaster;
    // 64-bit so that the distance and the error terms cannot overflow for
    // any pair of ints.
    const int64_t top = xTop;
    const int64_t bottom = xBottom;
    const int64_t step = bottom >= top ? 1 : -1;
    const int64_t n = bottom >= top ? bottom - top : top - bottom;

    bool armed = top >= 0 && top < kRasterWidth && bytes[top] == 0;

    auto visit = [&](int64_t r, int64_t x) {
        // The 30-pixel band x-15..x+14 must stay within columns 1..998.
        if (x < 16 || x > 984 || r < 0 || r >= kRasterHeight) {
            return;
        }
        uint8_t* row = bytes + r * kRasterWidth;
        if (row[x] == 0) {
            armed = true;
        }
        if (armed) {
            for (int64_t c = x - 15; c <= x + 14; ++c) {
                row[c] = 0;
            }
        }
    };

    if (n < 125) {
        int64_t x = top;
        int64_t d = 2 * n - 125;
        for (int64_t r = 1; r <= 125; ++r) {
            if (d > 0) {
                d += 2 * n - 250;
                x += step;
            } else {
                d += 2 * n;
            }
            visit(r, x);
        }
    } else {
        int64_t r = 0;
        int64_t x = top;
        int64_t d = 250 - n;
        for (int64_t i = 0; i < n; ++i) {
            x += step;
            if (d > 0) {
                d += 250 - 2 * n;
                r += 1;
            } else {
                d += 250;
            }
            visit(r, x);
        }
    }
}

void binarizeWithGrowthPlain(DetectionWorkspace& workspace) {
    const double upperMean = meanOfRows(workspace.intRaster, 0, kHalfRows);
    const double lowerMean = meanOfRows(workspace.intRaster, kHalfRows, kHalfRows);
    const double upperSeed = (0.9 * 0.9) * upperMean;
    const double upperGrowth = 0.9 * upperMean;
    const double lowerSeed = 0.9 * lowerMean;
    const double lowerGrowth = lowerMean;

    for (int r = 0; r < kRasterHeight; ++r) {
        const double seed = r < kHalfRows ? upperSeed : lowerSeed;
        for (int x = 0; x < kRasterWidth; ++x) {
            const int i = r * kRasterWidth + x;
            workspace.byteRaster[i] = intensity(workspace.intRaster, i) >= seed ? 1 : 0;
        }
    }

    const int lineCount = workspace.fingerLineCount < 4 ? workspace.fingerLineCount : 4;
    for (int k = 0; k < lineCount; ++k) {
        darkenFingerBand(truncateColumn(workspace.fingerLines[k].x1),
                         truncateColumn(workspace.fingerLines[k].x2), workspace);
    }

    for (int sweep = 0; sweep < 2; ++sweep) {
        for (int r = 0; r < kHalfRows; ++r) {
            growLine(workspace, r * kRasterWidth, 1, kRasterWidth, upperGrowth);
        }
        for (int r = kHalfRows; r < kRasterHeight; ++r) {
            growLine(workspace, r * kRasterWidth, 1, kRasterWidth, lowerGrowth);
        }
        // Each half of a column grows on its own, so a dark region never
        // spreads vertically across the border between the halves.
        for (int x = 0; x < kRasterWidth; ++x) {
            growLine(workspace, x, kRasterWidth, kHalfRows, upperGrowth);
            growLine(workspace, kHalfRows * kRasterWidth + x, kRasterWidth, kHalfRows,
                     lowerGrowth);
        }
    }
}

namespace {

// The growth on bit masks (row_bits.h), one half of the raster at a time:
// rows grow only within themselves and columns only within their half, so
// the halves never meet.
struct HalfMasks {
    RowBits dark[kHalfRows];      // byte 0
    RowBits growable[kHalfRows];  // intensity below the growth threshold
};

// The integer form of a threshold on values read as unsigned: v >= t holds
// exactly when v >= ceil(t); 2^32 and above admit no value.
uint64_t ceilingOf(double threshold) {
    if (!(threshold > 0)) {
        return 0;
    }
    if (threshold > 4294967295.0) {
        return uint64_t{1} << 32;
    }
    return static_cast<uint64_t>(std::ceil(threshold));
}

// At least `limit` as an unsigned 32-bit value, for limits up to 2^32.
inline bool atLeast(int32_t value, uint64_t limit) {
    return static_cast<uint64_t>(static_cast<uint32_t>(value)) >= limit;
}

#if TALVIK_HAVE_AVX2_DISPATCH

// Eight cells at a time, each read as unsigned and widened to 64 bits.
__attribute__((target("avx2"))) uint64_t sumUnsignedAvx2(const int32_t* cells, int& i,
                                                         int end) {
    __m256i wide = _mm256_setzero_si256();
    const __m256i zero = _mm256_setzero_si256();
    for (; i + 8 <= end; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + i));
        wide = _mm256_add_epi64(wide, _mm256_add_epi64(_mm256_unpacklo_epi32(v, zero),
                                                       _mm256_unpackhi_epi32(v, zero)));
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), wide);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// Thirty-two cells compared with an unsigned limit below 2^32 (through the
// signed comparison with the sign bits flipped): 0xFF bytes for the cells
// below it, in order.
__attribute__((target("avx2"))) __m256i belowLimitAvx2(const int32_t* cells, __m256i limit) {
    const __m256i flip = _mm256_set1_epi32(INT32_MIN);
    __m256i below[4];
    for (int q = 0; q < 4; ++q) {
        below[q] = _mm256_cmpgt_epi32(
            limit, _mm256_xor_si256(
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + 8 * q)), flip));
    }
    // The packs work within halves; the permutation puts the dwords of
    // bytes back in order.
    const __m256i words0 = _mm256_packs_epi32(below[0], below[1]);
    const __m256i words1 = _mm256_packs_epi32(below[2], below[3]);
    return _mm256_permutevar8x32_epi32(_mm256_packs_epi16(words0, words1),
                                       _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

__attribute__((target("avx2"))) void writeSeedsAvx2(uint8_t* bytes, const int32_t* cells,
                                                    uint32_t seed, int& i, int end) {
    const __m256i limit = _mm256_set1_epi32(static_cast<int32_t>(seed ^ 0x80000000u));
    const __m256i one = _mm256_set1_epi8(1);
    for (; i + 32 <= end; i += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + i),
                            _mm256_andnot_si256(belowLimitAvx2(cells + i, limit), one));
    }
}

// The growable bits of one row, thirty-two columns at a time from column 0;
// returns the first column left to the caller.
__attribute__((target("avx2"))) int growableBitsAvx2(const int32_t* values, uint32_t growth,
                                                     RowBits& growable) {
    const __m256i limit = _mm256_set1_epi32(static_cast<int32_t>(growth ^ 0x80000000u));
    int x = 0;
    for (; x + 32 <= kRasterWidth; x += 32) {
        const uint64_t bits = static_cast<uint32_t>(
            _mm256_movemask_epi8(belowLimitAvx2(values + x, limit)));
        growable.words[x / 64] |= bits << (x % 64);
    }
    return x;
}

#endif  // TALVIK_HAVE_AVX2_DISPATCH

double meanOfRowsFast(SimdLevel level, const int32_t* intRaster, int firstRow, int rowCount) {
    const int begin = firstRow * kRasterWidth;
    const int end = (firstRow + rowCount) * kRasterWidth;
    uint64_t sum = 0;
    int i = begin;
#if TALVIK_HAVE_AVX2_DISPATCH
    if (level == SimdLevel::Avx2) {
        sum = sumUnsignedAvx2(intRaster, i, end);
    }
#endif
#if TALVIK_HAVE_SSE2
    if (level == SimdLevel::Sse2) {
        __m128i wide = _mm_setzero_si128();
        const __m128i zero = _mm_setzero_si128();
        for (; i + 4 <= end; i += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(intRaster + i));
            wide = _mm_add_epi64(wide, _mm_add_epi64(_mm_unpacklo_epi32(v, zero),
                                                     _mm_unpackhi_epi32(v, zero)));
        }
        alignas(16) uint64_t lanes[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), wide);
        sum = lanes[0] + lanes[1];
    }
#else
    (void)level;
#endif
    for (; i < end; ++i) {
        sum += static_cast<uint32_t>(intRaster[i]);
    }
    return static_cast<double>(sum) / kHalfPixels;
}

// Seeds into byteRaster (1 bright, 0 dark) for the rows of one half.
void writeSeeds(SimdLevel level, DetectionWorkspace& workspace, int firstRow, uint64_t seed) {
    const int begin = firstRow * kRasterWidth;
    const int end = begin + kHalfRows * kRasterWidth;
    int i = begin;
#if TALVIK_HAVE_AVX2_DISPATCH
    if (level == SimdLevel::Avx2 && seed <= 0xFFFFFFFFu) {
        writeSeedsAvx2(workspace.byteRaster, workspace.intRaster, static_cast<uint32_t>(seed), i,
                       end);
    }
#endif
#if TALVIK_HAVE_SSE2
    if (level == SimdLevel::Sse2 && seed <= 0xFFFFFFFFu) {
        // Unsigned comparison through the signed one with the sign bit flipped.
        const __m128i flip = _mm_set1_epi32(INT32_MIN);
        const __m128i below = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(seed) ^ 0x80000000u));
        const __m128i one = _mm_set1_epi8(1);
        for (; i + 16 <= end; i += 16) {
            __m128i less[4];
            for (int q = 0; q < 4; ++q) {
                const __m128i v = _mm_xor_si128(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(workspace.intRaster + i + 4 * q)),
                    flip);
                less[q] = _mm_cmplt_epi32(v, below);
            }
            const __m128i dark = _mm_packs_epi16(_mm_packs_epi32(less[0], less[1]),
                                                 _mm_packs_epi32(less[2], less[3]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(workspace.byteRaster + i),
                             _mm_andnot_si128(dark, one));
        }
    }
#else
    (void)level;
#endif
    for (; i < end; ++i) {
        workspace.byteRaster[i] = atLeast(workspace.intRaster[i], seed) ? 1 : 0;
    }
}

void loadHalfMasks(SimdLevel level, const DetectionWorkspace& workspace, int firstRow,
                   uint64_t growth, HalfMasks& masks) {
    for (int r = 0; r < kHalfRows; ++r) {
        const uint8_t* bytes = workspace.byteRaster + (firstRow + r) * kRasterWidth;
        const int32_t* values = workspace.intRaster + (firstRow + r) * kRasterWidth;
        masks.dark[r] = bitsEqualTo(bytes, 0);
        masks.growable[r] = RowBits{};
        int x = 0;
#if TALVIK_HAVE_AVX2_DISPATCH
        if (level == SimdLevel::Avx2 && growth <= 0xFFFFFFFFu) {
            x = growableBitsAvx2(values, static_cast<uint32_t>(growth), masks.growable[r]);
        }
#endif
#if TALVIK_HAVE_SSE2
        const bool vectorGrowth = level == SimdLevel::Sse2 && growth <= 0xFFFFFFFFu;
        const __m128i flip = _mm_set1_epi32(INT32_MIN);
        const __m128i below =
            _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(growth) ^ 0x80000000u));
        for (; x + 16 <= kRasterWidth && vectorGrowth; x += 16) {
            __m128i less[4];
            for (int q = 0; q < 4; ++q) {
                less[q] = _mm_cmplt_epi32(
                    _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + x + 4 * q)),
                                  flip),
                    below);
            }
            const uint64_t growBits = static_cast<uint32_t>(_mm_movemask_epi8(
                _mm_packs_epi16(_mm_packs_epi32(less[0], less[1]), _mm_packs_epi32(less[2], less[3]))));
            masks.growable[r].words[x / 64] |= growBits << (x % 64);
        }
#else
        (void)level;
#endif
        for (; x < kRasterWidth; ++x) {
            if (!atLeast(values[x], growth)) {
                masks.growable[r].words[x / 64] |= uint64_t{1} << (x % 64);
            }
        }
    }
}

void storeHalfMasks(DetectionWorkspace& workspace, int firstRow, const HalfMasks& masks) {
    for (int r = 0; r < kHalfRows; ++r) {
        bytesFromBits(masks.dark[r], 0, 1, workspace.byteRaster + (firstRow + r) * kRasterWidth);
    }
}

// Horizontal growth of one row: a growable pixel turns dark when its run of
// growable pixels touches a dark pixel on either side, which makes exactly
// the runs of dark-or-growable pixels that hold a dark pixel dark; column 0
// only ever changes through the vertical growth.
void growRowBits(RowBits& dark, const RowBits& growable) {
    if (!anyBit(dark)) {
        return;
    }
    RowBits either;
    for (int w = 0; w < kRowWords; ++w) {
        either.words[w] = dark.words[w] | growable.words[w];
    }
    const uint64_t firstColumn = dark.words[0] & 1;
    dark = runsHolding(either, dark);
    dark.words[0] = (dark.words[0] & ~uint64_t{1}) | firstColumn;
}

// Vertical growth of every column of the half at once: downward from each
// dark pixel through growable pixels, then upward, the half's first row
// changing in neither direction.
void growColumnsBits(HalfMasks& masks) {
    for (int r = 1; r < kHalfRows; ++r) {
        for (int w = 0; w < kRowWords; ++w) {
            masks.dark[r].words[w] |= masks.growable[r].words[w] & masks.dark[r - 1].words[w];
        }
    }
    for (int r = kHalfRows - 2; r >= 1; --r) {
        for (int w = 0; w < kRowWords; ++w) {
            masks.dark[r].words[w] |= masks.growable[r].words[w] & masks.dark[r + 1].words[w];
        }
    }
}

}  // namespace

void binarizeWithGrowth(DetectionWorkspace& workspace) {
    binarizeWithGrowthWith(bestSimdLevel(), workspace);
}

void binarizeWithGrowthWith(SimdLevel level, DetectionWorkspace& workspace) {
    if (!simdLevelAvailable(level)) {
        level = SimdLevel::Plain;
    }
    const double upperMean = meanOfRowsFast(level, workspace.intRaster, 0, kHalfRows);
    const double lowerMean = meanOfRowsFast(level, workspace.intRaster, kHalfRows, kHalfRows);
    const uint64_t upperSeed = ceilingOf((0.9 * 0.9) * upperMean);
    const uint64_t upperGrowth = ceilingOf(0.9 * upperMean);
    const uint64_t lowerSeed = ceilingOf(0.9 * lowerMean);
    const uint64_t lowerGrowth = ceilingOf(lowerMean);

    writeSeeds(level, workspace, 0, upperSeed);
    writeSeeds(level, workspace, kHalfRows, lowerSeed);

    const int lineCount = workspace.fingerLineCount < 4 ? workspace.fingerLineCount : 4;
    for (int k = 0; k < lineCount; ++k) {
        darkenFingerBand(truncateColumn(workspace.fingerLines[k].x1),
                         truncateColumn(workspace.fingerLines[k].x2), workspace);
    }

    // 32 kB for one half's masks.
    HalfMasks masks;
    for (int half = 0; half < 2; ++half) {
        const int firstRow = half * kHalfRows;
        loadHalfMasks(level, workspace, firstRow, half == 0 ? upperGrowth : lowerGrowth, masks);
        for (int sweep = 0; sweep < 2; ++sweep) {
            for (int r = 0; r < kHalfRows; ++r) {
                growRowBits(masks.dark[r], masks.growable[r]);
            }
            growColumnsBits(masks);
        }
        storeHalfMasks(workspace, firstRow, masks);
    }
}

}  // namespace talvik
