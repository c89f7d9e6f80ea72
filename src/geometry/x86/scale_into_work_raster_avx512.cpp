// The scaling's resampling through AVX-512 (F, VL): the AVX2 level's groups
// of eight columns, their sums eight doubles at a time, lane for lane the
// same operations.
#include <immintrin.h>

#include "geometry/x86/scale_groups_avx2.h"

namespace talvik {
namespace {

struct Avx512Sums {
    static void store(uint8_t* target, const __m128i (&p00)[2], const __m128i (&p10)[2],
                      const __m128i (&p01)[2], const __m128i (&p11)[2], double rowFraction,
                      const double* fractions) {
        const auto wide = [](const __m128i (&halves)[2]) {
            return _mm512_cvtepi32_pd(_mm256_set_m128i(halves[1], halves[0]));
        };
        const __m512d a00 = wide(p00);
        const __m512d a10 = wide(p10);
        const __m512d a01 = wide(p01);
        const __m512d a11 = wide(p11);
        const __m512d fy = _mm512_set1_pd(rowFraction);
        const __m512d left = _mm512_add_pd(a00, _mm512_mul_pd(fy, _mm512_sub_pd(a01, a00)));
        const __m512d right = _mm512_add_pd(a10, _mm512_mul_pd(fy, _mm512_sub_pd(a11, a10)));
        const __m512d fx = _mm512_loadu_pd(fractions);
        const __m512d value = _mm512_add_pd(left, _mm512_mul_pd(fx, _mm512_sub_pd(right, left)));
        // The AVX2 level's two saturating packs: below 0 gives 0, above 255
        // gives 255.
        const __m256i whole =
            _mm256_max_epi32(_mm512_cvttpd_epi32(value), _mm256_setzero_si256());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(target), _mm256_cvtusepi32_epi8(whole));
    }
};

}  // namespace

void resampleAvx512(const uint8_t* region, int stride, int RW, int RH, uint8_t* out,
                    int outStride, int DW, int DH) {
    resampleBlocks<Avx512Sums>(region, stride, RW, RH, out, outStride, DW, DH);
}

}  // namespace talvik
