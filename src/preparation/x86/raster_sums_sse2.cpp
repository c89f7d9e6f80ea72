#include <emmintrin.h>

#include "preparation/raster_sums.h"

namespace talvik {

// Four cells at a time, each sign-extended to 64 bits.
int64_t sumCellsSse2(const int32_t* cells, int count) {
    __m128i wide = _mm_setzero_si128();
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + i));
        const __m128i sign = _mm_srai_epi32(v, 31);
        wide = _mm_add_epi64(wide, _mm_add_epi64(_mm_unpacklo_epi32(v, sign),
                                                 _mm_unpackhi_epi32(v, sign)));
    }
    alignas(16) int64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), wide);
    int64_t sum = lanes[0] + lanes[1];
    for (; i < count; ++i) {
        sum += cells[i];
    }
    return sum;
}

}  // namespace talvik
