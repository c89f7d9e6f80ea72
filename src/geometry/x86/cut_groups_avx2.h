// The groups of the AVX2 cut: eight samples whose neighbours are gathered or
// picked from a window of rows, their values in single precision with a
// bound on the error, and the double arithmetic of samplePixel for the
// groups that need it. Shared by the AVX2 and the AVX-512 cut, each compiling
// its own copy (internal linkage) for its own level. Every load and store is
// unaligned: the kernels rely on no stack alignment above 16 bytes.
#pragma once

#include <immintrin.h>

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
inline void sampleGroupAvx2(uint8_t* dst, int W, const uint8_t* image, int H,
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
inline bool fetchPairsAvx2(uint8_t* pairs, int W, int H, const uint8_t* image,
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
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(pairs), picked);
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
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pairs),
                        _mm256_permutevar8x32_epi32(_mm256_packus_epi16(left, right),
                                                    _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
    return true;
}

// The values of eight samples from their neighbours, in single precision
// with a bound on the error. Inside the region of fetchPairsAvx2, at or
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
// w rounded to the nearest whole number is the byte of both; a group with a
// value nearer, or with a position left of column 0 or above row 0 (a
// negative fraction), goes through the double arithmetic. Every value R + 0.5 lies in 0.5 ... 255.5, where the clamps of
// samplePixel change nothing. The rounding is named, not taken from the
// processor's mode. False, with nothing written, for a group that needs
// the doubles.
inline bool valuesOfPairsAvx2(uint8_t* dst, const uint8_t* pairs, const float* fxs,
                                   const float* fys, const InnerConstants& k) {
    const uint8_t* bytes = pairs;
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

}  // namespace
}  // namespace talvik
