// The scaling's resampling, two columns per SSE2 vector of doubles.
#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "geometry/scale_into_work_raster.h"
#include "geometry/scale_into_work_raster_kernels.h"

namespace talvik {

// Resamples a region to DW by DH bytes with bilinear interpolation, in blocks of at most
// kResampleBlock columns. The column tables are filled once per block and reused by every output
// row, so only the row sample is worked out per row. Four pixels at a time are blended in vectors,
// first down between two source rows, then across; leftover columns go through sampleBilinear.
void resampleSse2(const uint8_t* region, int stride, int RW, int RH, uint8_t* out,
                  int outStride, int DW, int DH) {
    const double stepX = static_cast<double>(RW) / DW;
    const double stepY = static_cast<double>(RH) / DH;
    ColumnTables tables;
    for (int j0 = 0; j0 < DW; j0 += kResampleBlock) {
        const int count = DW - j0 < kResampleBlock ? DW - j0 : kResampleBlock;
        fillColumnTables(tables, j0, count, stepX, RW);
        for (int i = 0; i < DH; ++i) {
            const AxisSample rowSample = axisSample(i * stepY, RH);
            const uint8_t* row0 = region + static_cast<size_t>(rowSample.first) * stride;
            const uint8_t* row1 = region + static_cast<size_t>(rowSample.second) * stride;
            const __m128d fy = _mm_set1_pd(rowSample.fraction);
            uint8_t* target = out + static_cast<size_t>(i) * outStride + j0;
            int k = 0;
            // With count 10 this covers k = 0 to 7 and leaves columns 8 and 9 to the scalar loop.
            for (; k + 4 <= count; k += 4) {
                __m128i values[2];
                for (int h = 0; h < 2; ++h) {
                    const int a = k + 2 * h;
                    // _mm_set_pd takes the high lane first, so column a lands in the low lane, in
                    // step with fraction[a] loaded below.
                    const __m128d p00 = _mm_set_pd(row0[tables.first[a + 1]], row0[tables.first[a]]);
                    const __m128d p10 =
                        _mm_set_pd(row0[tables.second[a + 1]], row0[tables.second[a]]);
                    const __m128d p01 = _mm_set_pd(row1[tables.first[a + 1]], row1[tables.first[a]]);
                    const __m128d p11 =
                        _mm_set_pd(row1[tables.second[a + 1]], row1[tables.second[a]]);
                    const __m128d left = _mm_add_pd(p00, _mm_mul_pd(fy, _mm_sub_pd(p01, p00)));
                    const __m128d right = _mm_add_pd(p10, _mm_mul_pd(fy, _mm_sub_pd(p11, p10)));
                    const __m128d fx = _mm_loadu_pd(tables.fraction + a);
                    const __m128d value =
                        _mm_add_pd(left, _mm_mul_pd(fx, _mm_sub_pd(right, left)));
                    // Truncation equals floor for values that are not negative, which matches
                    // std::floor in the scalar loop.
                    values[h] = _mm_cvttpd_epi32(value);
                }
                // Each half holds its two integers in the low 64 bits; they are joined, then
                // narrowed to 16 and to 8 bits.
                const __m128i words = _mm_packs_epi32(_mm_unpacklo_epi64(values[0], values[1]),
                                                      _mm_setzero_si128());
                const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
                std::memcpy(target + k, &bytes, 4);
            }
            for (; k < count; ++k) {
                target[k] = static_cast<uint8_t>(std::floor(
                    sampleBilinear(region, stride, RW, RH, (j0 + k) * stepX, i * stepY)));
            }
        }
    }
}

}  // namespace talvik
