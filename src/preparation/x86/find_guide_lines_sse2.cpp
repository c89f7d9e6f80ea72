// The line search's kernels through SSE2: the scoring raster sixteen cells
// at a time, and the scores of up to sixteen pivots of one slant in vectors
// of two.
#include <emmintrin.h>

#include "preparation/find_guide_lines_kernels.h"

namespace talvik {

// The same sixteen cells at a time: the low byte of each cell, inverted as
// 255 - v = v ^ 255, and the smallest of them. The raster's size is a
// multiple of sixteen.
int fillScoringRasterSse2(const int32_t* cells, uint8_t* bytes, bool inverted) {
    static_assert(kRasterSize % 16 == 0);
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    // A zero flip leaves the bytes as they are, so both cases share one loop. Inverted, a cell of
    // 200 becomes 55.
    const __m128i flip = _mm_set1_epi8(inverted ? static_cast<char>(0xFF) : 0);
    __m128i smallest = _mm_set1_epi8(static_cast<char>(0xFF));
    for (int i = 0; i < kRasterSize; i += 16) {
        __m128i low[4];
        for (int q = 0; q < 4; ++q) {
            // The mask has to come before the packs, which saturate: a cell of 300 gives its low
            // byte 44, where an unmasked pack would give 255.
            low[q] = _mm_and_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + i + 4 * q)), lowByte);
        }
        // Values 0 ... 255 pass both packs unchanged.
        const __m128i scored = _mm_xor_si128(
            _mm_packus_epi16(_mm_packs_epi32(low[0], low[1]), _mm_packs_epi32(low[2], low[3])),
            flip);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), scored);
        // Taken after the flip, so the result is the floor of the bytes as stored, not of the
        // cells.
        smallest = _mm_min_epu8(smallest, scored);
    }
    // SSE2 has no minimum across one register, so the sixteen column minima are spilled and
    // reduced one by one.
    alignas(16) uint8_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), smallest);
    int floorValue = 255;
    for (const uint8_t lane : lanes) {
        floorValue = lane < floorValue ? lane : floorValue;
    }
    return floorValue;
}

namespace {

// 2 V lanes from lane firstLane on, in V registers of two.
template <int V>
void scoreSlantLanes(const DetectionWorkspace& workspace, int64_t slant, int p0,
                    int firstLane, int realLanes, int floorValue, const uint8_t* padded,
                    double* raw) {
    // Lane n stands 31 n columns right of the first pivot, so a second half starting at lane 16
    // begins 496 columns on.
    const int lane0 = p0 + 31 * firstLane;
    const int64_t spanFirst = lane0;
    const int64_t spanLast = lane0 + 31 * static_cast<int64_t>(realLanes - 1);
    __m128d acc[V];
    {
        const uint8_t* line = paddedRow(padded, kPivotRow) + lane0;
        for (int v = 0; v < V; ++v) {
            // _mm_set_pd takes the high lane first, hence the odd lane before the even one.
            acc[v] = _mm_set_pd(line[31 * (2 * v + 1)], line[31 * (2 * v)]);
        }
    }
    SlantWalk walk(workspace, slant);
    int row;
    int64_t offset;
    while (walk.next(row, offset)) {
        const double weight = rowWeight(row);
        // The test covers this call's real lanes only, so one half of a large pass may skip a row
        // that the other half reads.
        if (allLanesOutside(spanFirst, spanLast, offset)) {
            if (floorValue != 0) {
                const __m128d outside = _mm_set1_pd(weight * floorValue);
                for (int v = 0; v < V; ++v) {
                    acc[v] = _mm_add_pd(acc[v], outside);
                }
            }
            continue;
        }
        const uint8_t* line = paddedRow(padded, row) + lane0 + offset;
        const __m128d w = _mm_set1_pd(weight);
        for (int v = 0; v < V; ++v) {
            // The conversion uses just the two low dwords, which is where the unpack puts the pair
            // of bytes.
            const __m128d values = _mm_cvtepi32_pd(
                _mm_unpacklo_epi32(_mm_cvtsi32_si128(line[31 * (2 * v)]),
                                   _mm_cvtsi32_si128(line[31 * (2 * v + 1)])));
            acc[v] = _mm_add_pd(acc[v], _mm_mul_pd(w, values));
        }
    }
    // The step count is complete only after the walk. At zero the division is left out and the
    // bare sum is stored.
    const int64_t n = walk.steps();
    const __m128d count = _mm_set1_pd(static_cast<double>(n));
    for (int v = 0; v < V; ++v) {
        _mm_storeu_pd(raw + 2 * v, n >= 1 ? _mm_div_pd(acc[v], count) : acc[v]);
    }
}

// Rounds the lanes up to 4, 8 or 16 and writes that many doubles to raw, so 5 real lanes fill 8
// entries, the last three without meaning.
void scoreSlantUpTo16(const DetectionWorkspace& workspace, int64_t slant, int p0,
                         int firstLane, int realLanes, int floorValue,
                         const uint8_t* padded, double* raw) {
    if (realLanes <= 4) {
        scoreSlantLanes<2>(workspace, slant, p0, firstLane, realLanes, floorValue, padded, raw);
    } else if (realLanes <= 8) {
        scoreSlantLanes<4>(workspace, slant, p0, firstLane, realLanes, floorValue, padded, raw);
    } else {
        scoreSlantLanes<8>(workspace, slant, p0, firstLane, realLanes, floorValue, padded, raw);
    }
}

}  // namespace

// More than 16 pivots take two walks of the same slant. The first then has exactly 16 real lanes
// and fills raw[0] to raw[15], so its padding never reaches the second half. With 17 pivots the
// second call has one real lane and writes raw[16] to raw[19].
void scoreSlantSse2(const DetectionWorkspace& workspace, int64_t slant, const int* pivots,
                    int count, int floorValue, const uint8_t* padded, double* raw) {
    scoreSlantUpTo16(workspace, slant, pivots[0], 0, count < 16 ? count : 16, floorValue, padded,
                     raw);
    if (count > 16) {
        scoreSlantUpTo16(workspace, slant, pivots[0], 16, count - 16, floorValue, padded,
                         raw + 16);
    }
}

}  // namespace talvik
