#include "preparation/raster_sums.h"

#include "geometry/simd_level.h"
#include "preparation/detection_workspace.h"

#if TALVIK_HAVE_SSE2
#include <emmintrin.h>
#endif

namespace talvik {

int64_t sumOfRows(const int32_t* raster, int firstRow, int endRow) {
    int64_t sum = 0;
    int i = firstRow * kRasterWidth;
    const int end = endRow * kRasterWidth;
#if TALVIK_HAVE_SSE2
    // Each cell sign-extended to 64 bits.
    __m128i wide = _mm_setzero_si128();
    for (; i + 4 <= end; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raster + i));
        const __m128i sign = _mm_srai_epi32(v, 31);
        wide = _mm_add_epi64(wide, _mm_add_epi64(_mm_unpacklo_epi32(v, sign),
                                                 _mm_unpackhi_epi32(v, sign)));
    }
    alignas(16) int64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), wide);
    sum = lanes[0] + lanes[1];
#endif
    for (; i < end; ++i) {
        sum += raster[i];
    }
    return sum;
}

}  // namespace talvik
