#include "preparation/raster_sums.h"

#include "core/detection_workspace.h"

#if TALVIK_HAVE_SSE2
#include <immintrin.h>
#endif

namespace talvik {

namespace {

#if TALVIK_HAVE_AVX2_DISPATCH

// Eight cells at a time, each sign-extended to 64 bits.
__attribute__((target("avx2"))) int64_t sumAvx2(const int32_t* raster, int& i, int end) {
    __m256i wide = _mm256_setzero_si256();
    for (; i + 8 <= end; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raster + i));
        const __m256i sign = _mm256_srai_epi32(v, 31);
        wide = _mm256_add_epi64(wide, _mm256_add_epi64(_mm256_unpacklo_epi32(v, sign),
                                                       _mm256_unpackhi_epi32(v, sign)));
    }
    alignas(32) int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), wide);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

#endif

#if TALVIK_HAVE_SSE2

// Four cells at a time, each sign-extended to 64 bits.
int64_t sumSse2(const int32_t* raster, int& i, int end) {
    __m128i wide = _mm_setzero_si128();
    for (; i + 4 <= end; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raster + i));
        const __m128i sign = _mm_srai_epi32(v, 31);
        wide = _mm_add_epi64(wide, _mm_add_epi64(_mm_unpacklo_epi32(v, sign),
                                                 _mm_unpackhi_epi32(v, sign)));
    }
    alignas(16) int64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), wide);
    return lanes[0] + lanes[1];
}

#endif

}  // namespace

int64_t sumOfRowsWith(SimdLevel level, const int32_t* raster, int firstRow, int endRow) {
    int64_t sum = 0;
    int i = firstRow * kRasterWidth;
    const int end = endRow * kRasterWidth;
    if (!simdLevelAvailable(level)) {
        level = SimdLevel::Plain;
    }
#if TALVIK_HAVE_AVX2_DISPATCH
    if (level == SimdLevel::Avx2) {
        sum = sumAvx2(raster, i, end);
    }
#endif
#if TALVIK_HAVE_SSE2
    if (level == SimdLevel::Sse2) {
        sum = sumSse2(raster, i, end);
    }
#endif
    for (; i < end; ++i) {
        sum += raster[i];
    }
    return sum;
}

int64_t sumOfRows(const int32_t* raster, int firstRow, int endRow) {
    return sumOfRowsWith(bestSimdLevel(), raster, firstRow, endRow);
}

}  // namespace talvik
