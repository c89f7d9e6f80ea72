// The scaling's resampling, four columns per AVX2 vector of doubles, with
// the pixels of eight columns picked from one or two loads per row where
// they lie close together.
#include <immintrin.h>

#include "geometry/x86/scale_groups_avx2.h"

namespace talvik {
namespace {

struct Avx2Sums {
    static void store(uint8_t* target, const __m128i (&p00)[2], const __m128i (&p10)[2],
                      const __m128i (&p01)[2], const __m128i (&p11)[2], double rowFraction,
                      const double* fractions) {
        const __m256d fy = _mm256_set1_pd(rowFraction);
        __m128i values[2];
        for (int h = 0; h < 2; ++h) {
            const __m256d a00 = _mm256_cvtepi32_pd(p00[h]);
            const __m256d a10 = _mm256_cvtepi32_pd(p10[h]);
            const __m256d a01 = _mm256_cvtepi32_pd(p01[h]);
            const __m256d a11 = _mm256_cvtepi32_pd(p11[h]);
            const __m256d left = _mm256_add_pd(a00, _mm256_mul_pd(fy, _mm256_sub_pd(a01, a00)));
            const __m256d right =
                _mm256_add_pd(a10, _mm256_mul_pd(fy, _mm256_sub_pd(a11, a10)));
            // Unaligned: a block's last group overlaps the one before it.
            const __m256d fx = _mm256_loadu_pd(fractions + 4 * h);
            const __m256d value =
                _mm256_add_pd(left, _mm256_mul_pd(fx, _mm256_sub_pd(right, left)));
            values[h] = _mm256_cvttpd_epi32(value);
        }
        const __m128i words = _mm_packs_epi32(values[0], values[1]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(target), _mm_packus_epi16(words, words));
    }
};

}  // namespace

void resampleAvx2(const uint8_t* region, int stride, int RW, int RH, uint8_t* out,
                  int outStride, int DW, int DH) {
    resampleBlocks<Avx2Sums>(region, stride, RW, RH, out, outStride, DW, DH);
}

}  // namespace talvik
