/*
 * Totals each column of a span over all kRasterHeight rows, with the caller's sums array itself as
 * the running accumulator.
 */
#include <emmintrin.h>

#include "preparation/suppress_border_columns.h"

namespace talvik {

// Row by row, four columns at a time, each cell sign-extended to 64 bits.
void sumColumnsSse2(const int32_t* raster, int firstColumn, int columns, int64_t* sums) {
    for (int i = 0; i < columns; ++i) {
        sums[i] = 0;
    }
    for (int r = 0; r < kRasterHeight; ++r) {
        const int32_t* row = raster + r * kRasterWidth + firstColumn;
        int i = 0;
        for (; i + 4 <= columns; i += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
            // All ones for a negative cell, else zero; interleaved as the upper half it keeps -5
            // at -5 instead of 4294967291.
            const __m128i sign = _mm_srai_epi32(v, 31);
            __m128i* low = reinterpret_cast<__m128i*>(sums + i);
            __m128i* high = reinterpret_cast<__m128i*>(sums + i + 2);
            _mm_storeu_si128(low,
                             _mm_add_epi64(_mm_loadu_si128(low), _mm_unpacklo_epi32(v, sign)));
            _mm_storeu_si128(high,
                             _mm_add_epi64(_mm_loadu_si128(high), _mm_unpackhi_epi32(v, sign)));
        }
        // Takes the last one to three columns: with columns = 10, these are 8 and 9.
        for (; i < columns; ++i) {
            sums[i] += row[i];
        }
    }
}

}  // namespace talvik
