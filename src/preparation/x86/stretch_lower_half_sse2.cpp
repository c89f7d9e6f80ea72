#include <emmintrin.h>

#include "preparation/stretch_lower_half_kernels.h"

namespace talvik {

// Four cells at a time; each lane counts down by one (-1) per cell below.
int countBelowSse2(const int32_t* cells, int count, int32_t limit) {
    __m128i counts = _mm_setzero_si128();
    const __m128i bound = _mm_set1_epi32(limit);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + i));
        counts = _mm_add_epi32(counts, _mm_cmplt_epi32(v, bound));
    }
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), counts);
    int below = -(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
    for (; i < count; ++i) {
        if (cells[i] < limit) {
            ++below;
        }
    }
    return below;
}

}  // namespace talvik
