// The cut, eight samples at a time through AVX2: the neighbours of a group
// gathered, or picked from a window of rows read once, and the sums four
// at a time in double precision.
#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "geometry/x86/cut_groups_avx2.h"

namespace talvik {
namespace {

// Each row in three passes: the positions and fractions of all its samples,
// then the neighbours of every group, then the sums. Every group's work is
// a long chain of dependent steps; taken pass by pass, the chains of
// neighbouring groups run side by side.
constexpr int kAvx2Block = 512;

// How many output rows ahead the image rows are asked for. A row of a wide
// cut crosses many image lines, each of which the next rows read again; the
// lines of a row some way down are new, and when the image does not stay in
// the caches, fetching them while this row computes keeps the cut from
// waiting on memory (tuned on 800 x 1000 to 8000 x 10000 prints).
constexpr int kAvx2PrefetchRows = 16;

template <int Rows>
void cutAvx2Rows(uint8_t* out, int W, const uint8_t* image, int H, int outW, int outH,
                 const CutMapping& m) {
    double colX[kAvx2Block];
    double colY[kAvx2Block];
    int32_t xis[kAvx2Block];
    float fxs[kAvx2Block];
    int32_t yis[kAvx2Block];
    float fys[kAvx2Block];
    // 32 bytes a group, read and written unaligned.
    uint8_t pairs[kAvx2Block / 8 * 32];
    bool fetched[kAvx2Block / 8];
    int starts[kAvx2Block / 8];
    // The positions of a row grow or shrink with j as cs and sn do.
    const WindowPlacement window = {m.cs < 0.0f ? 7 : 0, m.sn < 0.0f ? 7 : 0,
                                    static_cast<uint32_t>(W - 16),
                                    static_cast<uint32_t>(H - 1 - Rows)};
    // Hidden from the optimiser, so that the constants are read as operands
    // instead of being rebuilt in every group.
    const InnerConstants* constants = &kInner;
    __asm__("" : "+r"(constants));
    const PrefetchStep ahead = prefetchStep(m, W, H, kAvx2PrefetchRows);

    for (int block = 0; block < outW; block += kAvx2Block) {
        // A row's last group overlaps the one before it rather than leaving
        // columns to the pixel-by-pixel path: a pixel depends on its position
        // alone, so the overlap writes the same bytes again. A last block of
        // fewer than eight columns starts eight columns from the end.
        int j0 = block;
        int count = outW - j0 < kAvx2Block ? outW - j0 : kAvx2Block;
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
            uint8_t* row = out + static_cast<size_t>(i) * outW + j0;
            for (int g = 0; g < groups; ++g) {
                const int k = starts[g];
                const __m256d x0 = _mm256_sub_pd(_mm256_loadu_pd(colX + k), rowSn);
                const __m256d x1 = _mm256_sub_pd(_mm256_loadu_pd(colX + k + 4), rowSn);
                const __m256d y0 = _mm256_add_pd(_mm256_loadu_pd(colY + k), rowCs);
                const __m256d y1 = _mm256_add_pd(_mm256_loadu_pd(colY + k + 4), rowCs);
                const __m256 sx = _mm256_set_m128(_mm256_cvtpd_ps(x1), _mm256_cvtpd_ps(x0));
                const __m256 sy = _mm256_set_m128(_mm256_cvtpd_ps(y1), _mm256_cvtpd_ps(y0));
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
            if (i + kAvx2PrefetchRows < outH) {
                prefetchOutputRow(row + static_cast<size_t>(kAvx2PrefetchRows) * outW, count);
            }
            for (int g = 0; g < groups; ++g) {
                fetched[g] = fetchPairsAvx2<Rows>(pairs + 32 * g, W, H, image, window, xis + 8 * g,
                                                  yis + 8 * g, *constants);
            }
            for (int g = 0; g < groups; ++g) {
                const int k = starts[g];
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
void cutRowsAvx2(uint8_t* out, int W, const uint8_t* image, int H, int outW, int outH,
                 const CutMapping& m) {
    const double span = 7.0 * std::fabs(static_cast<double>(m.sn));
    const double rows = std::ceil(span + 1e-6) + 1.0;
    if (W < 16 || H < kMaxWindowRows + 1) {
        cutAvx2Rows<0>(out, W, image, H, outW, outH, m);
    } else if (rows <= 2.0) {
        cutAvx2Rows<2>(out, W, image, H, outW, outH, m);
    } else if (rows <= 3.0) {
        cutAvx2Rows<3>(out, W, image, H, outW, outH, m);
    } else if (rows <= 4.0) {
        cutAvx2Rows<4>(out, W, image, H, outW, outH, m);
    } else {
        cutAvx2Rows<kMaxWindowRows>(out, W, image, H, outW, outH, m);
    }
}

}  // namespace talvik
