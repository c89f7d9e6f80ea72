// The cut through AVX-512 (F, BW, VL): the AVX2 cut's groups of eight,
// their neighbours gathered or picked from a window of rows read once, with
// the positions of a group formed eight doubles at a time and the values of
// two neighbouring groups in one pass of sixteen lanes. Every stack array is
// read and written unaligned: the kernel relies on no stack alignment above
// 16 bytes.
#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "geometry/cut_rotated_rectangle_kernels.h"

namespace talvik {
namespace {

// The bytes at eight offsets into the image. Each is read as the low byte of
// a dword that starts at it, or, near the end of the image, of the last
// dword shifted down to it, so that no read passes the end.
inline __m256i bytesAt(const uint8_t* image, __m256i offset, __m256i lastDword) {
    const __m256i start = _mm256_min_epi32(offset, lastDword);
    const __m256i dwords =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(image), start, 1);
    const __m256i shift = _mm256_slli_epi32(_mm256_sub_epi32(offset, start), 3);
    return _mm256_and_si256(_mm256_srlv_epi32(dwords, shift), _mm256_set1_epi32(0xFF));
}

// Eight samples through the double arithmetic of samplePixel, four at a
// time, with its border rules lane by lane: outside is 255, on the last
// column (row) the right (lower) neighbour is the pixel itself, and a
// fraction left of column 0 or above row 0 stays negative, its value
// clamped to 0 ... 255.
inline void sampleGroupAvx512(uint8_t* dst, int W, const uint8_t* image, int H,
                                 __m256 sx, __m256 sy) {
    const __m256 minusOne = _mm256_set1_ps(-1.0f);
    // W and H are at most 2^24, so they are exact as floats.
    const __m256 inside = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(sx, minusOne, _CMP_GT_OQ),
                      _mm256_cmp_ps(sx, _mm256_set1_ps(static_cast<float>(W)), _CMP_LT_OQ)),
        _mm256_and_ps(_mm256_cmp_ps(sy, minusOne, _CMP_GT_OQ),
                      _mm256_cmp_ps(sy, _mm256_set1_ps(static_cast<float>(H)), _CMP_LT_OQ)));
    const int insideMask = _mm256_movemask_ps(inside);
    if (insideMask == 0) {
        std::memset(dst, kOutside, 8);
        return;
    }
    // Lanes outside read pixel (0, 0) and are replaced by 255 at the end.
    const __m256i insideLanes = _mm256_castps_si256(inside);
    const __m256i xi = _mm256_and_si256(_mm256_cvttps_epi32(sx), insideLanes);
    const __m256i yi = _mm256_and_si256(_mm256_cvttps_epi32(sy), insideLanes);
    const __m256i step = _mm256_set1_epi32(1);
    const __m256i xr = _mm256_min_epi32(_mm256_add_epi32(xi, step), _mm256_set1_epi32(W - 1));
    const __m256i yb = _mm256_min_epi32(_mm256_add_epi32(yi, step), _mm256_set1_epi32(H - 1));
    const __m256i width = _mm256_set1_epi32(W);
    const __m256i rowAbove = _mm256_mullo_epi32(yi, width);
    const __m256i rowBelow = _mm256_mullo_epi32(yb, width);
    // The image holds at least 2 x 2 pixels and at most 2^31 - 1.
    const __m256i lastDword = _mm256_set1_epi32(W * H - 4);
    const __m256i q = bytesAt(image, _mm256_add_epi32(rowAbove, xi), lastDword);
    const __m256i r = bytesAt(image, _mm256_add_epi32(rowAbove, xr), lastDword);
    const __m256i t = bytesAt(image, _mm256_add_epi32(rowBelow, xi), lastDword);
    const __m256i u = bytesAt(image, _mm256_add_epi32(rowBelow, xr), lastDword);
    const __m256 fx = _mm256_sub_ps(sx, _mm256_cvtepi32_ps(xi));
    const __m256 fy = _mm256_sub_ps(sy, _mm256_cvtepi32_ps(yi));
    const __m256d one = _mm256_set1_pd(1.0);
    __m128i values[2];
    for (int h = 0; h < 2; ++h) {
        const __m128 fxh = h == 0 ? _mm256_castps256_ps128(fx) : _mm256_extractf128_ps(fx, 1);
        const __m128 fyh = h == 0 ? _mm256_castps256_ps128(fy) : _mm256_extractf128_ps(fy, 1);
        const __m128i qh = h == 0 ? _mm256_castsi256_si128(q) : _mm256_extracti128_si256(q, 1);
        const __m128i rh = h == 0 ? _mm256_castsi256_si128(r) : _mm256_extracti128_si256(r, 1);
        const __m128i th = h == 0 ? _mm256_castsi256_si128(t) : _mm256_extracti128_si256(t, 1);
        const __m128i uh = h == 0 ? _mm256_castsi256_si128(u) : _mm256_extracti128_si256(u, 1);
        const __m256d fxd = _mm256_cvtps_pd(fxh);
        const __m256d fyd = _mm256_cvtps_pd(fyh);
        const __m256d gx = _mm256_sub_pd(one, fxd);
        const __m256d gy = _mm256_sub_pd(one, fyd);
        const __m256d upper = _mm256_add_pd(_mm256_mul_pd(gx, _mm256_cvtepi32_pd(qh)),
                                            _mm256_mul_pd(fxd, _mm256_cvtepi32_pd(rh)));
        const __m256d lower = _mm256_add_pd(_mm256_mul_pd(gx, _mm256_cvtepi32_pd(th)),
                                            _mm256_mul_pd(fxd, _mm256_cvtepi32_pd(uh)));
        __m256d value = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(gy, upper), _mm256_mul_pd(fyd, lower)),
            _mm256_set1_pd(0.5));
        value = _mm256_min_pd(_mm256_max_pd(value, _mm256_setzero_pd()),
                              _mm256_set1_pd(255.0));
        values[h] = _mm256_cvttpd_epi32(value);
    }
    const __m256i sampled = _mm256_blendv_epi8(
        _mm256_set1_epi32(kOutside),
        _mm256_inserti128_si256(_mm256_castsi128_si256(values[0]), values[1], 1), insideLanes);
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(sampled),
                                          _mm256_extracti128_si256(sampled, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(words, words));
}

// The most rows that the samples of one group may span on the window path.
constexpr int kMaxWindowRows = 5;

// Constants of the inner path, read from memory: loaded as operands they
// cost no instruction, while the compiler would otherwise rebuild them in
// every group for want of registers.
struct alignas(32) InnerConstants {
    int32_t lowByte[8];      // 0xFF
    float halfLessMargin[8];  // 0.5 - 2^-13
    float signBit[8];         // -0.0
    int32_t lastOffset[8];   // 14: offsets 0 ... 14 leave room for the pair
    int32_t lastRow[kMaxWindowRows][8];    // d: the last offset of d + 1 rows
    int8_t rightOfPair[32];  // 0 for the left neighbours, 1 for the right ones
    int8_t rowBelow[kMaxWindowRows][32];   // d: a sample d rows below the first
    int32_t firstAndLast[8];  // lanes 0 and 4, alternately
};

// The bound on the error below is 4.5 2^-16 + 2^-40; 2^-13 is the first power
// of two above it. (2^-12, twice as wide, sent twice as many groups to the
// doubles: about 0.4 % of a print's groups, against 0.2 %.)
constexpr float kMargin = 1.0f / 8192.0f;

template <typename T, size_t N>
constexpr void fill(T (&lanes)[N], T value) {
    for (T& lane : lanes) {
        lane = value;
    }
}

constexpr InnerConstants innerConstants() {
    InnerConstants k{};
    fill(k.lowByte, int32_t{0xFF});
    fill(k.halfLessMargin, 0.5f - kMargin);
    fill(k.signBit, -0.0f);
    fill(k.lastOffset, int32_t{14});
    for (int d = 0; d < kMaxWindowRows; ++d) {
        fill(k.lastRow[d], int32_t{d});
        fill(k.rowBelow[d], static_cast<int8_t>(d));
    }
    for (int b = 0; b < 32; ++b) {
        k.rightOfPair[b] = static_cast<int8_t>((b / 8) % 2);
    }
    for (int l = 0; l < 8; ++l) {
        k.firstAndLast[l] = l % 2 == 0 ? 0 : 4;
    }
    return k;
}

constexpr InnerConstants kInner = innerConstants();

inline __m256i constant(const int32_t (&lanes)[8]) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
}

inline __m256i constant(const int8_t (&lanes)[32]) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
}

inline __m256 constant(const float (&lanes)[8]) { return _mm256_loadu_ps(lanes); }

// Eight 32-bit lanes of values 0 ... 255 as bytes 0 ... 7, repeated in bytes
// 8 ... 15 and in both 128-bit halves.
inline __m256i bytesInBothHalves(__m256i lanes, const InnerConstants& k) {
    const __m256i words = _mm256_packs_epi32(lanes, lanes);
    return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words),
                                       constant(k.firstAndLast));
}

// Row d of a window in the low half and row d + 1 in the high half: one
// shuffle gives the upper and the lower neighbours of the samples on row d.
inline __m256i pairsOfRow(const uint8_t* rowStart, size_t stride, __m256i pick) {
    const __m256i rows = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rowStart))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowStart + stride)), 1);
    return _mm256_shuffle_epi8(rows, pick);
}

// Where a group's window starts: the lane of its first column and row, 0 or
// 7 as the positions grow or shrink along the row, and the last first row
// and column that leave the window inside the image.
struct WindowPlacement {
    int firstColumnLane;
    int firstRowLane;
    uint32_t lastColumn;
    uint32_t lastRow;
};

// The neighbours of eight samples whose positions lie inside the image and
// left of its last column and above its last row, as 32 bytes: q of the eight
// samples, then r, t and u.
// Along an output row the positions are monotonic (every step that forms
// them rounds monotonically), so the first sample starts the group. When the
// eight lie within 15 columns and Rows rows of it, Rows + 1 rows of 16 bytes
// of the image hold all their neighbours and byte shuffles pick them;
// otherwise each pair is gathered. The window's bounds are checked on its
// first row and column, so that its reads stay inside the image whatever
// the positions. False, with nothing stored, for a group with a sample
// outside that region.
template <int Rows>
inline bool fetchPairsAvx512(__m256i* pairs, int W, int H, const uint8_t* image,
                                const WindowPlacement& window, const int32_t* xis,
                                const int32_t* yis, const InnerConstants& k) {
    const __m256i xi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xis));
    const __m256i yi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(yis));
    if constexpr (Rows > 0) {
        // Unsigned, so that a negative start (or the INT_MIN of a position
        // beyond the int range) fails the bound too.
        const uint32_t xBase = static_cast<uint32_t>(xis[window.firstColumnLane]);
        const uint32_t yBase = static_cast<uint32_t>(yis[window.firstRowLane]);
        if (xBase <= window.lastColumn && yBase <= window.lastRow) {
            // Offsets from the window's start, compared unsigned: a negative
            // offset is a large one.
            const __m256i column =
                _mm256_sub_epi32(xi, _mm256_set1_epi32(static_cast<int32_t>(xBase)));
            const __m256i lowerRow =
                _mm256_sub_epi32(yi, _mm256_set1_epi32(static_cast<int32_t>(yBase)));
            const __m256i fits = _mm256_and_si256(
                _mm256_cmpeq_epi32(_mm256_max_epu32(column, constant(k.lastOffset)),
                                   constant(k.lastOffset)),
                _mm256_cmpeq_epi32(_mm256_max_epu32(lowerRow, constant(k.lastRow[Rows - 1])),
                                   constant(k.lastRow[Rows - 1])));
            if (_mm256_movemask_epi8(fits) == -1) {
                const size_t stride = static_cast<size_t>(W);
                const uint8_t* origin = image + static_cast<size_t>(yBase) * stride + xBase;
                // Bytes c of each sample, then bytes c + 1.
                const __m256i pick =
                    _mm256_add_epi8(bytesInBothHalves(column, k), constant(k.rightOfPair));
                const __m256i rowBytes = bytesInBothHalves(lowerRow, k);
                __m256i picked = pairsOfRow(origin, stride, pick);
                for (int d = 1; d < Rows; ++d) {
                    picked = _mm256_blendv_epi8(
                        picked,
                        pairsOfRow(origin + static_cast<size_t>(d) * stride, stride, pick),
                        _mm256_cmpgt_epi8(rowBytes, constant(k.rowBelow[d - 1])));
                }
                _mm256_storeu_si256(pairs, picked);
                return true;
            }
        }
    }
    const __m256i inside = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(xi, _mm256_set1_epi32(-1)),
                         _mm256_cmpgt_epi32(_mm256_set1_epi32(W - 1), xi)),
        _mm256_and_si256(_mm256_cmpgt_epi32(yi, _mm256_set1_epi32(-1)),
                         _mm256_cmpgt_epi32(_mm256_set1_epi32(H - 1), yi)));
    if (_mm256_movemask_ps(_mm256_castsi256_ps(inside)) != 0xFF) {
        return false;
    }
    // The lower pair is read from the dword that ends at its right pixel, so
    // that no read passes the end of the image.
    const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(yi, _mm256_set1_epi32(W)), xi);
    const int* base = reinterpret_cast<const int*>(image);
    const __m256i above =
        _mm256_and_si256(_mm256_i32gather_epi32(base, index, 1), _mm256_set1_epi32(0xFFFF));
    const __m256i below = _mm256_srli_epi32(
        _mm256_i32gather_epi32(base, _mm256_add_epi32(index, _mm256_set1_epi32(W - 2)), 1), 16);
    const __m256i lowByte = constant(k.lowByte);
    const __m256i left = _mm256_packus_epi32(_mm256_and_si256(above, lowByte),
                                             _mm256_srli_epi32(above, 8));
    const __m256i right = _mm256_packus_epi32(_mm256_and_si256(below, lowByte),
                                              _mm256_srli_epi32(below, 8));
    // The packs work within halves; the permutation puts the dwords of
    // bytes in order.
    _mm256_storeu_si256(pairs, _mm256_permutevar8x32_epi32(
                                  _mm256_packus_epi16(left, right),
                                  _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
    return true;
}

// The values of eight samples from their neighbours, in single precision
// with a bound on the error. Inside the region of fetchPairsAvx512, at or
// right of column 0 and at or below row 0, the fractions fx and fy are exact
// floats in 0 ... 1, and the value of samplePixel is, in exact arithmetic,
// R + 0.5 with R = A + fy (B - A), A = q + fx (r - q) and B = t + fx (u - t),
// the same expression regrouped; its byte is R + 0.5 truncated, which is R
// rounded to the nearest whole number unless R lies on a half. Each of the
// seven float operations below rounds a result smaller than 256 by at most
// 2^-17; followed through them, the float value w lies within
// 4.5 2^-16 < 2^-13 of R. The double value of samplePixel lies within
// 2^-40 of R + 0.5 (a dozen roundings of results below 256). So when w is
// at least 2^-13 away from a half, R is at least 3.5 2^-16 away from it and
// the double value at least 3.5 2^-16 - 2^-40 away from a whole number, and
// w rounded to the nearest whole number is the byte of both; a group with a value nearer, or with a position left of
// column 0 or above row 0 (a negative fraction), goes through the double
// arithmetic. Every value R + 0.5 lies in 0.5 ... 255.5, where the clamps of
// samplePixel change nothing. The rounding is named, not taken from the
// processor's mode. False, with nothing written, for a group that needs
// the doubles.
inline bool valuesOfPairsAvx512(uint8_t* dst, const __m256i* pairs, const float* fxs,
                                   const float* fys, const InnerConstants& k) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pairs);
    const __m256i q =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)));
    const __m256i r =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + 8)));
    const __m256i t =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + 16)));
    const __m256i u =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + 24)));
    const __m256 fx = _mm256_loadu_ps(fxs);
    const __m256 fy = _mm256_loadu_ps(fys);
    const __m256 upper = _mm256_add_ps(
        _mm256_cvtepi32_ps(q), _mm256_mul_ps(fx, _mm256_cvtepi32_ps(_mm256_sub_epi32(r, q))));
    const __m256 lower = _mm256_add_ps(
        _mm256_cvtepi32_ps(t), _mm256_mul_ps(fx, _mm256_cvtepi32_ps(_mm256_sub_epi32(u, t))));
    const __m256 value =
        _mm256_add_ps(upper, _mm256_mul_ps(fy, _mm256_sub_ps(lower, upper)));
    const __m256 nearest =
        _mm256_round_ps(value, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // Exact: the distance to the nearest whole number, at most a half. Its
    // magnitude (the sign bit cleared) is at most a half less the margin
    // when the value is far enough from a half.
    const __m256 offset = _mm256_andnot_ps(constant(k.signBit),
                                           _mm256_sub_ps(value, nearest));
    const __m256 near = _mm256_cmp_ps(offset, constant(k.halfLessMargin), _CMP_GT_OQ);
    // Only the sign bits are tested: a lane near a half, or a negative
    // fraction.
    const __m256 refused = _mm256_or_ps(near, _mm256_or_ps(fx, fy));
    if (!_mm256_testz_ps(refused, refused)) {
        return false;
    }
    // A whole number: the truncation is exact.
    const __m256i whole = _mm256_cvttps_epi32(nearest);
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(whole),
                                           _mm256_extracti128_si256(whole, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(words, words));
    return true;
}

// The values of two neighbouring groups (sixteen samples, their fractions
// contiguous, their pairs in two blocks of 32 bytes) through the arithmetic
// and the margin of valuesOfPairsAvx512, lane for lane the same operations;
// false, with nothing written, when either group needs the doubles.
inline bool valuesOfTwoGroups(uint8_t* dst, const __m256i* pairs, const float* fxs,
                              const float* fys) {
    const uint8_t* first = reinterpret_cast<const uint8_t*>(pairs);
    const uint8_t* second = reinterpret_cast<const uint8_t*>(pairs + 1);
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
    alignas(32) __m256i pairs[kAvx512Block / 8];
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
                prefetchAhead(image, ahead, xis[8 * g], yis[8 * g]);
            }
            for (int g = 0; g < groups; ++g) {
                fetched[g] = fetchPairsAvx512<Rows>(pairs + g, W, H, image, window, xis + 8 * g,
                                                  yis + 8 * g, *constants);
            }
            for (int g = 0; g < groups; ++g) {
                const int k = starts[g];
                // Two full groups side by side, whose samples are contiguous.
                if (g + 1 < fullGroups && fetched[g] && fetched[g + 1] &&
                    valuesOfTwoGroups(row + k, pairs + g, fxs + 8 * g, fys + 8 * g)) {
                    ++g;
                    continue;
                }
                if (fetched[g] && valuesOfPairsAvx512(row + k, pairs + g, fxs + 8 * g, fys + 8 * g,
                                                    *constants)) {
                    continue;
                }
                // The positions again, rather than kept for the few groups
                // that need them.
                const __m256d x0 = _mm256_sub_pd(_mm256_loadu_pd(colX + k), rowSn);
                const __m256d x1 = _mm256_sub_pd(_mm256_loadu_pd(colX + k + 4), rowSn);
                const __m256d y0 = _mm256_add_pd(_mm256_loadu_pd(colY + k), rowCs);
                const __m256d y1 = _mm256_add_pd(_mm256_loadu_pd(colY + k + 4), rowCs);
                sampleGroupAvx512(row + k, W, image, H,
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
