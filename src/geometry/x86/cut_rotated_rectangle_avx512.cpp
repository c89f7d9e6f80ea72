// The cut through AVX-512 (F, BW, VL): the AVX2 cut's groups of eight,
// their neighbours gathered or picked from a window of rows read once, with
// the positions of a group formed eight doubles at a time and the values of
// two neighbouring groups in one pass of sixteen lanes. Every stack array is
// read and written unaligned: the kernel relies on no stack alignment above
// 16 bytes.
#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "geometry/x86/cut_groups_avx2.h"

namespace talvik {
namespace {

// The values of two neighbouring groups (sixteen samples, their fractions
// contiguous, their pairs in two blocks of 32 bytes) through the arithmetic
// and the margin of valuesOfPairsAvx2, lane for lane the same operations;
// false, with nothing written, when either group needs the doubles.
inline bool valuesOfTwoGroups(uint8_t* dst, const uint8_t* pairs, const float* fxs,
                              const float* fys) {
    const uint8_t* first = pairs;
    const uint8_t* second = pairs + 32;
    const auto bytesOf = [&](int part) {
        const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(first + part));
        const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second + part));
        return _mm512_cvtepu8_epi32(_mm_unpacklo_epi64(low, high));
    };
    const __m512i q = bytesOf(0);
    const __m512i r = bytesOf(8);
    const __m512i t = bytesOf(16);
    const __m512i u = bytesOf(24);
    const __m512 fx = _mm512_loadu_ps(fxs);
    const __m512 fy = _mm512_loadu_ps(fys);
    const __m512 upper = _mm512_add_ps(
        _mm512_cvtepi32_ps(q), _mm512_mul_ps(fx, _mm512_cvtepi32_ps(_mm512_sub_epi32(r, q))));
    const __m512 lower = _mm512_add_ps(
        _mm512_cvtepi32_ps(t), _mm512_mul_ps(fx, _mm512_cvtepi32_ps(_mm512_sub_epi32(u, t))));
    const __m512 value = _mm512_add_ps(upper, _mm512_mul_ps(fy, _mm512_sub_ps(lower, upper)));
    const __m512 nearest =
        _mm512_roundscale_ps(value, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512i signBit = _mm512_set1_epi32(static_cast<int32_t>(0x80000000u));
    const __m512 offset = _mm512_castsi512_ps(
        _mm512_andnot_si512(signBit, _mm512_castps_si512(_mm512_sub_ps(value, nearest))));
    const __mmask16 near =
        _mm512_cmp_ps_mask(offset, _mm512_set1_ps(0.5f - kMargin), _CMP_GT_OQ);
    // A negative fraction: its sign bit.
    const __mmask16 negative = _mm512_test_epi32_mask(
        _mm512_or_si512(_mm512_castps_si512(fx), _mm512_castps_si512(fy)), signBit);
    if ((near | negative) != 0) {
        return false;
    }
    // Whole numbers 0 ... 255: the truncation and the narrowing are exact.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     _mm512_cvtusepi32_epi8(_mm512_cvttps_epi32(nearest)));
    return true;
}

// Each row in three passes: the positions and fractions of all its samples,
// then the neighbours of every group, then the sums. Every group's work is
// a long chain of dependent steps; taken pass by pass, the chains of
// neighbouring groups run side by side.
constexpr int kAvx512Block = 512;

// How many output rows ahead the image rows are asked for. A row of a wide
// cut crosses many image lines, each of which the next rows read again; the
// lines of a row some way down are new, and when the image does not stay in
// the caches, fetching them while this row computes keeps the cut from
// waiting on memory (tuned on 800 x 1000 to 8000 x 10000 prints).
constexpr int kAvx512PrefetchRows = 16;

template <int Rows>
void cutAvx512Rows(uint8_t* out, int W, const uint8_t* image, int H, int outW, int outH,
                   const CutMapping& m) {
    double colX[kAvx512Block];
    double colY[kAvx512Block];
    int32_t xis[kAvx512Block];
    float fxs[kAvx512Block];
    int32_t yis[kAvx512Block];
    float fys[kAvx512Block];
    // 32 bytes a group, read and written unaligned.
    uint8_t pairs[kAvx512Block / 8 * 32];
    bool fetched[kAvx512Block / 8];
    int starts[kAvx512Block / 8];
    // The positions of a row grow or shrink with j as cs and sn do.
    const WindowPlacement window = {m.cs < 0.0f ? 7 : 0, m.sn < 0.0f ? 7 : 0,
                                    static_cast<uint32_t>(W - 16),
                                    static_cast<uint32_t>(H - 1 - Rows)};
    // Hidden from the optimiser, so that the constants are read as operands
    // instead of being rebuilt in every group.
    const InnerConstants* constants = &kInner;
    __asm__("" : "+r"(constants));
    const PrefetchStep ahead = prefetchStep(m, W, H, kAvx512PrefetchRows);

    for (int block = 0; block < outW; block += kAvx512Block) {
        // A row's last group overlaps the one before it rather than leaving
        // columns to the pixel-by-pixel path: a pixel depends on its position
        // alone, so the overlap writes the same bytes again. A last block of
        // fewer than eight columns starts eight columns from the end.
        int j0 = block;
        int count = outW - j0 < kAvx512Block ? outW - j0 : kAvx512Block;
        if (count < 8 && outW >= 8) {
            j0 = outW - 8;
            count = 8;
        }
        const int fullGroups = count / 8;
        const int groups = fullGroups + (count % 8 != 0 && count > 8 ? 1 : 0);
        // The first column of each group within the block; the positions,
        // fractions and pairs are kept group by group.
        for (int g = 0; g < groups; ++g) {
            starts[g] = g < fullGroups ? 8 * g : count - 8;
        }
        fillColumnTables(m, j0, count, colX, colY);
        for (int i = 0; i < outH; ++i) {
            const double di = static_cast<double>(i);
            const __m256d rowSn = _mm256_set1_pd(di * m.sn);
            const __m256d rowCs = _mm256_set1_pd(di * m.cs);
            const __m512d rowSn8 = _mm512_set1_pd(di * m.sn);
            const __m512d rowCs8 = _mm512_set1_pd(di * m.cs);
            uint8_t* row = out + static_cast<size_t>(i) * outW + j0;
            for (int g = 0; g < groups; ++g) {
                const int k = starts[g];
                // The same roundings as the AVX2 cut's two halves.
                const __m256 sx =
                    _mm512_cvtpd_ps(_mm512_sub_pd(_mm512_loadu_pd(colX + k), rowSn8));
                const __m256 sy =
                    _mm512_cvtpd_ps(_mm512_add_pd(_mm512_loadu_pd(colY + k), rowCs8));
                // Only the groups inside use these; elsewhere the conversion
                // of a position outside the int range gives INT_MIN.
                const __m256i xi = _mm256_cvttps_epi32(sx);
                const __m256i yi = _mm256_cvttps_epi32(sy);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(xis + 8 * g), xi);
                _mm256_storeu_ps(fxs + 8 * g, _mm256_sub_ps(sx, _mm256_cvtepi32_ps(xi)));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(yis + 8 * g), yi);
                _mm256_storeu_ps(fys + 8 * g, _mm256_sub_ps(sy, _mm256_cvtepi32_ps(yi)));
            }
            for (int g = 0; g < groups; g += ahead.groupsApart) {
                prefetchAhead(image, ahead, xis[8 * g], yis[8 * g]);
            }
            if (i + kAvx512PrefetchRows < outH) {
                prefetchOutputRow(row + static_cast<size_t>(kAvx512PrefetchRows) * outW, count);
            }
            for (int g = 0; g < groups; ++g) {
                fetched[g] = fetchPairsAvx2<Rows>(pairs + 32 * g, W, H, image, window, xis + 8 * g,
                                                  yis + 8 * g, *constants);
            }
            for (int g = 0; g < groups; ++g) {
                const int k = starts[g];
                // Two full groups side by side, whose samples are contiguous.
                if (g + 1 < fullGroups && fetched[g] && fetched[g + 1] &&
                    valuesOfTwoGroups(row + k, pairs + 32 * g, fxs + 8 * g, fys + 8 * g)) {
                    ++g;
                    continue;
                }
                if (fetched[g] && valuesOfPairsAvx2(row + k, pairs + 32 * g, fxs + 8 * g,
                                                    fys + 8 * g, *constants)) {
                    continue;
                }
                // The positions again, rather than kept for the few groups
                // that need them.
                const __m256d x0 = _mm256_sub_pd(_mm256_loadu_pd(colX + k), rowSn);
                const __m256d x1 = _mm256_sub_pd(_mm256_loadu_pd(colX + k + 4), rowSn);
                const __m256d y0 = _mm256_add_pd(_mm256_loadu_pd(colY + k), rowCs);
                const __m256d y1 = _mm256_add_pd(_mm256_loadu_pd(colY + k + 4), rowCs);
                sampleGroupAvx2(row + k, W, image, H,
                                _mm256_set_m128(_mm256_cvtpd_ps(x1), _mm256_cvtpd_ps(x0)),
                                _mm256_set_m128(_mm256_cvtpd_ps(y1), _mm256_cvtpd_ps(y0)));
            }
            // Only a cut narrower than eight pixels has columns left.
            for (int k = 8 * groups; k < count; ++k) {
                const float sx = static_cast<float>(colX[k] - di * m.sn);
                const float sy = static_cast<float>(colY[k] + di * m.cs);
                row[k] = samplePixel(image, W, H, sx, sy);
            }
        }
    }
}

}  // namespace

// The window holds as many rows as eight neighbouring samples can span at
// the cut's slope: seven steps of sn rows each. An image too small for the
// widest window gathers every group.
void cutRowsAvx512(uint8_t* out, int W, const uint8_t* image, int H, int outW, int outH,
                   const CutMapping& m) {
    const double span = 7.0 * std::fabs(static_cast<double>(m.sn));
    const double rows = std::ceil(span + 1e-6) + 1.0;
    if (W < 16 || H < kMaxWindowRows + 1) {
        cutAvx512Rows<0>(out, W, image, H, outW, outH, m);
    } else if (rows <= 2.0) {
        cutAvx512Rows<2>(out, W, image, H, outW, outH, m);
    } else if (rows <= 3.0) {
        cutAvx512Rows<3>(out, W, image, H, outW, outH, m);
    } else if (rows <= 4.0) {
        cutAvx512Rows<4>(out, W, image, H, outW, outH, m);
    } else {
        cutAvx512Rows<kMaxWindowRows>(out, W, image, H, outW, outH, m);
    }
}

}  // namespace talvik
