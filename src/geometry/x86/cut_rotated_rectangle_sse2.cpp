// The cut, four samples at a time through SSE2, the neighbours of groups
// that lie inside read without the border rules.
#include <emmintrin.h>

#include <cstring>

#include "geometry/cut_rotated_rectangle_kernels.h"

namespace talvik {

// Works through the output in strips of kCutBlock columns, all rows of one strip before the next,
// so the column tables are filled once per strip. Each group of four takes one of three ways:
// wholly outside, it is filled with kOutside; with all neighbours in the image, it is blended in
// doubles; otherwise its lanes go to samplePixel one by one. Rows are packed, W bytes apart in the
// image and outW in the output.
void cutRowsSse2(uint8_t* out, int W, const uint8_t* image, int H, int outW, int outH,
                 const CutMapping& m) {
    // The aligned loads and stores below fault on an address that is not a multiple of 16; k
    // advances by four, so colX + k and colX + k + 2 both stay on such a boundary.
    alignas(16) double colX[kCutBlock];
    alignas(16) double colY[kCutBlock];
    alignas(16) float sxs[4];
    alignas(16) float sys[4];
    alignas(16) int32_t xis[4];
    alignas(16) int32_t yis[4];
    alignas(16) int32_t qs[4];
    alignas(16) int32_t rs[4];
    alignas(16) int32_t ts[4];
    alignas(16) int32_t us[4];
    const __m128 minusOne = _mm_set1_ps(-1.0f);
    const __m128 widthF = _mm_set1_ps(static_cast<float>(W));
    const __m128 heightF = _mm_set1_ps(static_cast<float>(H));
    const __m128i lastX = _mm_set1_epi32(W - 1);
    const __m128i lastY = _mm_set1_epi32(H - 1);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d zero = _mm_setzero_pd();
    const __m128d top = _mm_set1_pd(255.0);
    const size_t stride = static_cast<size_t>(W);
    // The image rows 16 output rows ahead, asked for once per eight samples
    // as in the AVX2 cut, so that a cut from memory keeps computing.
    const PrefetchStep ahead = prefetchStep(m, W, H, 16);

    for (int j0 = 0; j0 < outW; j0 += kCutBlock) {
        const int count = outW - j0 < kCutBlock ? outW - j0 : kCutBlock;
        fillColumnTables(m, j0, count, colX, colY);
        for (int i = 0; i < outH; ++i) {
            // The row's share of each position comes afresh from i rather than from a running sum,
            // so rounding errors do not build up down the cut.
            const double di = static_cast<double>(i);
            const __m128d rowSn = _mm_set1_pd(di * m.sn);
            const __m128d rowCs = _mm_set1_pd(di * m.cs);
            uint8_t* row = out + static_cast<size_t>(i) * outW + j0;
            int k = 0;
            for (; k + 4 <= count; k += 4) {
                const __m128d x01 = _mm_sub_pd(_mm_load_pd(colX + k), rowSn);
                const __m128d x23 = _mm_sub_pd(_mm_load_pd(colX + k + 2), rowSn);
                const __m128d y01 = _mm_add_pd(_mm_load_pd(colY + k), rowCs);
                const __m128d y23 = _mm_add_pd(_mm_load_pd(colY + k + 2), rowCs);
                const __m128 sx = _mm_movelh_ps(_mm_cvtpd_ps(x01), _mm_cvtpd_ps(x23));
                const __m128 sy = _mm_movelh_ps(_mm_cvtpd_ps(y01), _mm_cvtpd_ps(y23));
                // Tested on the floats, before any conversion to int. The bounds are strict: -0.5
                // is inside, -1 and W are not, and a NaN fails the comparisons and counts as
                // outside.
                const __m128 inside =
                    _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(sx, minusOne), _mm_cmplt_ps(sx, widthF)),
                               _mm_and_ps(_mm_cmpgt_ps(sy, minusOne), _mm_cmplt_ps(sy, heightF)));
                const int insideMask = _mm_movemask_ps(inside);
                if (insideMask == 0) {
                    std::memset(row + k, kOutside, 4);
                    continue;
                }
                const __m128i xi = _mm_cvttps_epi32(sx);
                const __m128i yi = _mm_cvttps_epi32(sy);
                if ((k & 7) == 0) {
                    prefetchAhead(image, ahead, _mm_cvtsi128_si32(xi), _mm_cvtsi128_si32(yi));
                }
                // The blend reads one column right and one row down, so xi may be at most W - 2:
                // with W = 100, column 98 passes and 99 does not. No lower bound is needed, since
                // a position above -1 truncates to 0 or more.
                const __m128i inner = _mm_and_si128(_mm_cmplt_epi32(xi, lastX),
                                                    _mm_cmplt_epi32(yi, lastY));
                const int fastMask =
                    insideMask & _mm_movemask_ps(_mm_castsi128_ps(inner));
                if (fastMask != 0xF) {
                    _mm_store_ps(sxs, sx);
                    _mm_store_ps(sys, sy);
                    for (int l = 0; l < 4; ++l) {
                        row[k + l] = samplePixel(image, W, H, sxs[l], sys[l]);
                    }
                    continue;
                }
                _mm_store_si128(reinterpret_cast<__m128i*>(xis), xi);
                _mm_store_si128(reinterpret_cast<__m128i*>(yis), yi);
                for (int l = 0; l < 4; ++l) {
                    const uint8_t* p = image + static_cast<size_t>(yis[l]) * stride +
                                       static_cast<size_t>(xis[l]);
                    qs[l] = p[0];
                    rs[l] = p[1];
                    ts[l] = p[stride];
                    us[l] = p[stride + 1];
                }
                const __m128 fx = _mm_sub_ps(sx, _mm_cvtepi32_ps(xi));
                const __m128 fy = _mm_sub_ps(sy, _mm_cvtepi32_ps(yi));
                const __m128i q = _mm_load_si128(reinterpret_cast<const __m128i*>(qs));
                const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(rs));
                const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(ts));
                const __m128i u = _mm_load_si128(reinterpret_cast<const __m128i*>(us));
                __m128i values[2];
                // A register holds two doubles, so lanes 0 and 1 are blended first, then lanes 2
                // and 3, moved down because the conversions read only the low half.
                for (int h = 0; h < 2; ++h) {
                    const __m128 fxh = h == 0 ? fx : _mm_movehl_ps(fx, fx);
                    const __m128 fyh = h == 0 ? fy : _mm_movehl_ps(fy, fy);
                    const int shift = h == 0 ? 0 : 8;
                    const __m128i qh = shift ? _mm_srli_si128(q, 8) : q;
                    const __m128i rh = shift ? _mm_srli_si128(r, 8) : r;
                    const __m128i th = shift ? _mm_srli_si128(t, 8) : t;
                    const __m128i uh = shift ? _mm_srli_si128(u, 8) : u;
                    const __m128d fxd = _mm_cvtps_pd(fxh);
                    const __m128d fyd = _mm_cvtps_pd(fyh);
                    const __m128d gx = _mm_sub_pd(one, fxd);
                    const __m128d gy = _mm_sub_pd(one, fyd);
                    // With q = 10, r = 20, t = 30, u = 40, fx = 0.25 and fy = 0.5, upper is 12.5,
                    // lower 32.5, and value 22.5 + 0.5 = 23.
                    const __m128d upper = _mm_add_pd(_mm_mul_pd(gx, _mm_cvtepi32_pd(qh)),
                                                     _mm_mul_pd(fxd, _mm_cvtepi32_pd(rh)));
                    const __m128d lower = _mm_add_pd(_mm_mul_pd(gx, _mm_cvtepi32_pd(th)),
                                                     _mm_mul_pd(fxd, _mm_cvtepi32_pd(uh)));
                    __m128d value = _mm_add_pd(
                        _mm_add_pd(_mm_mul_pd(gy, upper), _mm_mul_pd(fyd, lower)), half);
                    // A position between -1 and 0 truncates to 0 and leaves a negative fraction,
                    // so the blend can leave the byte range: fx = -0.5 with q = 200 and r = 0
                    // gives 300. Clamping at zero also lets the truncation below round halves up.
                    value = _mm_min_pd(_mm_max_pd(value, zero), top);
                    values[h] = _mm_cvttpd_epi32(value);
                }
                // The values are already 0 to 255, so neither saturating pack changes them.
                const __m128i words = _mm_packs_epi32(_mm_unpacklo_epi64(values[0], values[1]),
                                                      _mm_setzero_si128());
                const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
                std::memcpy(row + k, &bytes, 4);
            }
            // At most three columns remain, such as 8 and 9 of a count of 10.
            for (; k < count; ++k) {
                const float sx = static_cast<float>(colX[k] - di * m.sn);
                const float sy = static_cast<float>(colY[k] + di * m.cs);
                row[k] = samplePixel(image, W, H, sx, sy);
            }
        }
    }
}

}  // namespace talvik
