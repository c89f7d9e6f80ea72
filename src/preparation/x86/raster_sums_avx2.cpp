#include <immintrin.h>

#include "preparation/raster_sums.h"

namespace talvik {

// Eight cells at a time, each sign-extended to 64 bits.
int64_t sumCellsAvx2(const int32_t* cells, int count) {
    __m256i wide = _mm256_setzero_si256();
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + i));
        const __m256i sign = _mm256_srai_epi32(v, 31);
        wide = _mm256_add_epi64(wide, _mm256_add_epi64(_mm256_unpacklo_epi32(v, sign),
                                                       _mm256_unpackhi_epi32(v, sign)));
    }
    alignas(32) int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), wide);
    int64_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    for (; i < count; ++i) {
        sum += cells[i];
    }
    return sum;
}

}  // namespace talvik
