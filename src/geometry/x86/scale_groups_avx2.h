// The groups of the scaling's resampling shared by the AVX2 and the AVX-512
// levels: the shuffle windows of eight output columns, the pixels of a group
// fetched from them (or pixel by pixel), block by block and row by row. Each
// level's file instantiates resampleBlocks with its own arithmetic, compiled
// for that level (internal linkage).
#pragma once

#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "geometry/scale_into_work_raster.h"
#include "geometry/scale_into_work_raster_kernels.h"

namespace talvik {
namespace {

// Eight output columns whose pixel pairs all lie within 16 bytes of a row
// read one 16-byte load per row and pick their pixels with byte shuffles;
// the shuffle controls are the same for every row. Wider inputs, whose eight
// samples span more than 16 bytes, read one window for the lower four lanes
// and one for the upper four: up to about 4.6 input columns per output
// column. Wider still, each lane reads its two neighbouring pixels of a row
// together (gathers, tried, were slower on the processors measured).
struct WindowGroup {
    int start;        // the group's first column within the block
    int base;         // first column of the lower lanes' 16 bytes, or -1: read pixel by pixel
    int baseHi;       // the same for the upper lanes
    __m128i first;    // bytes of the first pixels, one per 32-bit lane (low 4 lanes)
    __m128i firstHi;  // the same for the upper 4 lanes
    __m128i second;
    __m128i secondHi;
};

// The shuffle controls of the four lanes from column `first` of the block
// on, in the 16 bytes at base; false when a pixel of theirs lies outside
// them or the bytes outside the region.
bool windowControls(const ColumnTables& tables, int first, int base, int RW,
                    uint8_t (&firstBytes)[16], uint8_t (&secondBytes)[16]) {
    if (base < 0 || base + 16 > RW) {
        return false;
    }
    for (int l = 0; l < 4; ++l) {
        const int a = tables.first[first + l] - base;
        const int b = tables.second[first + l] - base;
        if (a < 0 || a >= 16 || b < 0 || b >= 16) {
            return false;
        }
        firstBytes[4 * l] = static_cast<uint8_t>(a);
        secondBytes[4 * l] = static_cast<uint8_t>(b);
    }
    return true;
}

// The pixel at p and the one after it, the first in the low byte,
// whatever the byte order of the machine.
inline int pixelPair(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}

// The resampling of a region, block by block of output columns and row by
// row, each group of eight columns fetching its pixels as above and handing
// them, with the row's and the columns' fractions, to Sums::store, which
// writes the group's eight bytes: the arithmetic is the level's own.
template <typename Sums>
void resampleBlocks(const uint8_t* region, int stride, int RW, int RH, uint8_t* out,
                    int outStride, int DW, int DH) {
    const double stepX = static_cast<double>(RW) / DW;
    const double stepY = static_cast<double>(RH) / DH;
    ColumnTables tables;
    WindowGroup groups[kResampleBlock / 8];
    for (int j0 = 0; j0 < DW; j0 += kResampleBlock) {
        const int count = DW - j0 < kResampleBlock ? DW - j0 : kResampleBlock;
        fillColumnTables(tables, j0, count, stepX, RW);
        // A block's last group overlaps the one before it rather than leaving
        // columns to the pixel-by-pixel path: a pixel depends on its position
        // alone, so the overlap writes the same bytes again.
        const int groupCount = count >= 8 ? (count + 7) / 8 : 0;
        // A window near the region's right end starts 16 bytes before it.
        const int lastBase = RW - 16;
        for (int g = 0; g < groupCount; ++g) {
            WindowGroup& group = groups[g];
            const int k = 8 * g < count - 8 ? 8 * g : count - 8;
            group.start = k;
            group.base = -1;
            group.baseHi = -1;
            alignas(16) uint8_t controls[4][16];
            std::memset(controls, 0x80, sizeof controls);
            const int base = tables.first[k] < lastBase ? tables.first[k] : lastBase;
            int baseHi = base;
            bool fits = windowControls(tables, k, base, RW, controls[0], controls[2]) &&
                        windowControls(tables, k + 4, base, RW, controls[1], controls[3]);
            if (!fits) {
                std::memset(controls, 0x80, sizeof controls);
                baseHi = tables.first[k + 4] < lastBase ? tables.first[k + 4] : lastBase;
                fits = windowControls(tables, k, base, RW, controls[0], controls[2]) &&
                       windowControls(tables, k + 4, baseHi, RW, controls[1], controls[3]);
            }
            if (fits) {
                group.base = base;
                group.baseHi = baseHi;
                group.first = _mm_load_si128(reinterpret_cast<const __m128i*>(controls[0]));
                group.firstHi = _mm_load_si128(reinterpret_cast<const __m128i*>(controls[1]));
                group.second = _mm_load_si128(reinterpret_cast<const __m128i*>(controls[2]));
                group.secondHi = _mm_load_si128(reinterpret_cast<const __m128i*>(controls[3]));
            }
        }
        for (int i = 0; i < DH; ++i) {
            const AxisSample rowSample = axisSample(i * stepY, RH);
            const uint8_t* row0 = region + static_cast<size_t>(rowSample.first) * stride;
            const uint8_t* row1 = region + static_cast<size_t>(rowSample.second) * stride;
            uint8_t* target = out + static_cast<size_t>(i) * outStride + j0;
            for (int g = 0; g < groupCount; ++g) {
                const WindowGroup& group = groups[g];
                const int k = group.start;
                __m128i p00[2];
                __m128i p10[2];
                __m128i p01[2];
                __m128i p11[2];
                if (group.base >= 0) {
                    const __m128i upper =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + group.base));
                    const __m128i lower =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + group.base));
                    // The same bytes again when one window holds all eight.
                    const __m128i upperHi =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + group.baseHi));
                    const __m128i lowerHi =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + group.baseHi));
                    p00[0] = _mm_shuffle_epi8(upper, group.first);
                    p00[1] = _mm_shuffle_epi8(upperHi, group.firstHi);
                    p10[0] = _mm_shuffle_epi8(upper, group.second);
                    p10[1] = _mm_shuffle_epi8(upperHi, group.secondHi);
                    p01[0] = _mm_shuffle_epi8(lower, group.first);
                    p01[1] = _mm_shuffle_epi8(lowerHi, group.firstHi);
                    p11[0] = _mm_shuffle_epi8(lower, group.second);
                    p11[1] = _mm_shuffle_epi8(lowerHi, group.secondHi);
                } else if (RW >= 2) {
                    // Each sample's two pixels are neighbours (second is first
                    // + 1 on a region two or more pixels wide): one 16-bit
                    // read per row gives both, their low byte the first.
                    const __m128i low = _mm_set1_epi32(0xff);
                    for (int h = 0; h < 2; ++h) {
                        const int* first = tables.first + k + 4 * h;
                        const __m128i upper = _mm_setr_epi32(
                            pixelPair(row0 + first[0]), pixelPair(row0 + first[1]),
                            pixelPair(row0 + first[2]), pixelPair(row0 + first[3]));
                        const __m128i lower = _mm_setr_epi32(
                            pixelPair(row1 + first[0]), pixelPair(row1 + first[1]),
                            pixelPair(row1 + first[2]), pixelPair(row1 + first[3]));
                        p00[h] = _mm_and_si128(upper, low);
                        p10[h] = _mm_srli_epi32(upper, 8);
                        p01[h] = _mm_and_si128(lower, low);
                        p11[h] = _mm_srli_epi32(lower, 8);
                    }
                } else {
                    for (int h = 0; h < 2; ++h) {
                        const int* first = tables.first + k + 4 * h;
                        const int* second = tables.second + k + 4 * h;
                        p00[h] = _mm_setr_epi32(row0[first[0]], row0[first[1]], row0[first[2]],
                                                row0[first[3]]);
                        p10[h] = _mm_setr_epi32(row0[second[0]], row0[second[1]],
                                                row0[second[2]], row0[second[3]]);
                        p01[h] = _mm_setr_epi32(row1[first[0]], row1[first[1]], row1[first[2]],
                                                row1[first[3]]);
                        p11[h] = _mm_setr_epi32(row1[second[0]], row1[second[1]],
                                                row1[second[2]], row1[second[3]]);
                    }
                }
                Sums::store(target + k, p00, p10, p01, p11, rowSample.fraction,
                            tables.fraction + k);
            }
            // Only a block narrower than eight columns has any left.
            for (int k = 8 * groupCount; k < count; ++k) {
                target[k] = static_cast<uint8_t>(std::floor(
                    sampleBilinear(region, stride, RW, RH, (j0 + k) * stepX, i * stepY)));
            }
        }
    }
}

}  // namespace
}  // namespace talvik
