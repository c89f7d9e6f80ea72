// The line search's slant scores through AVX2: every pivot of the pass in
// vectors of four.
#include <immintrin.h>

#include "preparation/find_guide_lines_kernels.h"

namespace talvik {
namespace {

// 4 V lanes in V registers of four.
template <int V>
void scoreSlantLanes(const DetectionWorkspace& workspace, int64_t slant, int p0, int realLanes,
                     int floorValue, const uint8_t* padded, double* raw) {
    // Offsets of the first and last real lane. They serve only the outside test below: all 4 V
    // lanes are computed and stored, so raw needs room for 4 V doubles and the lanes past
    // realLanes hold nothing of use.
    const int64_t spanFirst = p0;
    const int64_t spanLast = p0 + 31 * static_cast<int64_t>(realLanes - 1);
    __m256d acc[V];
    {
        // The pivot row enters each sum unweighted, before the walk adds its rows.
        const uint8_t* line = paddedRow(padded, kPivotRow) + p0;
        for (int v = 0; v < V; ++v) {
            acc[v] = _mm256_cvtepi32_pd(_mm_setr_epi32(line[31 * (4 * v)], line[31 * (4 * v + 1)],
                                                       line[31 * (4 * v + 2)],
                                                       line[31 * (4 * v + 3)]));
        }
    }
    SlantWalk walk(workspace, slant);
    int row;
    int64_t offset;
    while (walk.next(row, offset)) {
        const double weight = rowWeight(row);
        // A row that no real lane reaches is not read; each lane takes the weighted floor value
        // instead, and a floor of 0 would add nothing.
        if (allLanesOutside(spanFirst, spanLast, offset)) {
            if (floorValue != 0) {
                const __m256d outside = _mm256_set1_pd(weight * floorValue);
                for (int v = 0; v < V; ++v) {
                    acc[v] = _mm256_add_pd(acc[v], outside);
                }
            }
            continue;
        }
        const uint8_t* line = paddedRow(padded, row) + p0 + offset;
        const __m256d w = _mm256_set1_pd(weight);
        for (int v = 0; v < V; ++v) {
            const __m256d values = _mm256_cvtepi32_pd(
                _mm_setr_epi32(line[31 * (4 * v)], line[31 * (4 * v + 1)],
                               line[31 * (4 * v + 2)], line[31 * (4 * v + 3)]));
            // Multiplied and added in two roundings, as in the SSE2 kernel; a fused step could
            // change the last bits of a score.
            acc[v] = _mm256_add_pd(acc[v], _mm256_mul_pd(w, values));
        }
    }
    // Read once the walk has ended. With no steps the sum is stored undivided, which avoids
    // dividing by zero.
    const int64_t n = walk.steps();
    const __m256d count = _mm256_set1_pd(static_cast<double>(n));
    for (int v = 0; v < V; ++v) {
        _mm256_storeu_pd(raw + 4 * v, n >= 1 ? _mm256_div_pd(acc[v], count) : acc[v]);
    }
}

}  // namespace

void scoreSlantAvx2(const DetectionWorkspace& workspace, int64_t slant, const int* pivots,
                    int count, int floorValue, const uint8_t* padded, double* raw) {
    // Picks the narrowest width that holds the count: 5 pivots run as 8 lanes, 17 as 32. Only
    // pivots[0] is read, so the pivots must lie 31 columns apart, and there can be 1 to 32 of
    // them.
    if (count <= 8) {
        scoreSlantLanes<2>(workspace, slant, pivots[0], count, floorValue, padded, raw);
    } else if (count <= 16) {
        scoreSlantLanes<4>(workspace, slant, pivots[0], count, floorValue, padded, raw);
    } else {
        scoreSlantLanes<8>(workspace, slant, pivots[0], count, floorValue, padded, raw);
    }
}

}  // namespace talvik
