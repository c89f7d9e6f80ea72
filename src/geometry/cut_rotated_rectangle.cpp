#include "geometry/cut_rotated_rectangle.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/simd_level.h"

#if TALVIK_HAVE_SSE2
#include <immintrin.h>
#endif

namespace talvik {
namespace {

// The cut counts rows and columns in floats, which count exactly only up to
// 2^24.
constexpr int kMaxSide = 1 << 24;
constexpr double kMaxBlockBytes = 2147483647.0;
constexpr uint8_t kOutside = 255;

// True when truncating v toward zero gives a value inside the int range.
bool truncatesToInt(double v) {
    return v > -2147483649.0 && v < 2147483648.0;
}

bool cornerTruncatesToInt(CornerPoint c) {
    return truncatesToInt(c.x) && truncatesToInt(c.y);
}

double squared(double v) { return v * v; }

double squaredDistance(CornerPoint a, CornerPoint b) {
    return squared(b.x - a.x) + squared(b.y - a.y);
}

// Both ratio bounds are inclusive; a NaN ratio fails.
bool withinTolerance(double ratio) { return ratio >= 0.95 && ratio <= 1.05; }

// The cut-out length of the edge from a to b, rounded to whole pixels.
double roundedEdgeLength(CornerPoint a, CornerPoint b) {
    return std::trunc(
        std::sqrt(squared(b.x - a.x + 1) + squared(b.y - a.y + 1)) + 0.5);
}

// Bilinear value of the input at (sx, sy), or the outside value. The position
// is tested before it is truncated, so that a position beyond the int range
// (or not a number) is never converted.
uint8_t samplePixel(const uint8_t* image, int W, int H, float sx, float sy) {
    const double x = sx;
    const double y = sy;
    // trunc(x) lies in 0 ... W - 1 exactly when -1 < x < W.
    if (!(x > -1.0 && x < W && y > -1.0 && y < H)) {
        return kOutside;
    }
    const int xi = static_cast<int>(sx);
    const int yi = static_cast<int>(sy);
    // Samples just left of column 0 or above row 0 keep their negative
    // fraction.
    const float fx = static_cast<float>(x - xi);
    const float fy = static_cast<float>(y - yi);
    const int xr = xi == W - 1 ? xi : xi + 1;
    const int yb = yi == H - 1 ? yi : yi + 1;
    const uint8_t* row = image + static_cast<size_t>(yi) * static_cast<size_t>(W);
    const uint8_t* below = image + static_cast<size_t>(yb) * static_cast<size_t>(W);
    const double q = row[xi];
    const double r = row[xr];
    const double t = below[xi];
    const double u = below[xr];
    const double gx = 1.0 - static_cast<double>(fx);
    const double gy = 1.0 - static_cast<double>(fy);
    const double value = gy * (gx * q + static_cast<double>(fx) * r) +
                         static_cast<double>(fy) * (gx * t + static_cast<double>(fx) * u) +
                         0.5;
    // A negative fraction extrapolates and can leave the byte range: clamp
    // rather than wrap, so that a white border does not turn grey.
    if (!(value > 0.0)) {
        return 0;
    }
    if (value >= 255.0) {
        return 255;
    }
    return static_cast<uint8_t>(static_cast<int>(value));
}

// The rotation and scale of one cut, in single precision.
struct CutMapping {
    bool mapped;  // false: every pixel is the outside value
    float cs;
    float sn;
    double ox;
    double oy;
};

CutMapping mappingOf(int W, int H, int x0, int y0, int x3, int y3, int lastCol,
                     int lastRow) {
    const float dxs = static_cast<float>(static_cast<double>(x3) - static_cast<double>(x0));
    const float dys = static_cast<float>(static_cast<double>(y3) - static_cast<double>(y0));
    const float dxd = static_cast<float>(lastCol);
    const float dyd = static_cast<float>(lastRow);
    const double outputDiagonal =
        std::sqrt(static_cast<double>(dxd) * dxd + static_cast<double>(dyd) * dyd);

    // An output diagonal of length 0 (a single pixel) fixes no scale: the
    // scale would be a division by zero and every sample position not a
    // number, so every pixel is the outside value.
    CutMapping mapping{outputDiagonal > 0.0 && W > 0 && H > 0, 0.0f, 0.0f, 0.0, 0.0};
    if (mapping.mapped) {
        const float s = static_cast<float>(
            std::sqrt(static_cast<double>(dxs) * dxs + static_cast<double>(dys) * dys) /
            outputDiagonal);
        const float aS = static_cast<float>(
            std::atan2(static_cast<double>(dys), static_cast<double>(dxs)));
        const float aD = static_cast<float>(
            std::atan2(static_cast<double>(dyd), static_cast<double>(dxd)));
        const float rot = static_cast<float>(static_cast<double>(aS) - static_cast<double>(aD));
        mapping.cs = static_cast<float>(std::cos(static_cast<double>(rot)) * s);
        mapping.sn = static_cast<float>(std::sin(static_cast<double>(rot)) * s);
    }
    mapping.ox = x0;
    mapping.oy = y0;
    return mapping;
}

// One sample position after the other, as the cut is defined.
void cutPlain(uint8_t* out, int W, const uint8_t* image, int H, int outW, int outH,
              const CutMapping& m) {
    const float rows = static_cast<float>(outH);
    const float cols = static_cast<float>(outW);
    uint8_t* pixel = out;
    for (float i = 0.0f; i < rows; i += 1.0f) {
        for (float j = 0.0f; j < cols; j += 1.0f) {
            if (!m.mapped) {
                *pixel++ = kOutside;
                continue;
            }
            const double dj = j;
            const double di = i;
            const float sx = static_cast<float>(m.ox + dj * m.cs - di * m.sn);
            const float sy = static_cast<float>(m.oy + dj * m.sn + di * m.cs);
            *pixel++ = samplePixel(image, W, H, sx, sy);
        }
    }
}

// The vector paths take a block of output columns at a time. Within a row,
// x0 + j cs - i sn is (x0 + j cs) - i sn, left to right, so the first sum is
// a property of the column and is kept in a table; the row adds its own term.
// Four neighbours are read without the border rules of samplePixel only when
// every sample of a group lies inside, at least one column left of the last
// column and one row above the last row; any other group is sampled pixel by
// pixel like the plain path. A fraction fx = float(x - trunc(x)) is the exact
// fractional part of the float x, which the float subtraction x - trunc(x)
// gives exactly as well.
constexpr int kColumnBlock = 1024;

// The vector paths index the image with 32-bit offsets and compare positions
// with the sizes as floats.
bool vectorPathFits(int W, int H) {
    return W >= 2 && H >= 2 && W <= kMaxSide && H <= kMaxSide &&
           static_cast<int64_t>(W) * H <= 2147483647;
}

#if TALVIK_HAVE_SSE2

void fillColumnTables(const CutMapping& m, int firstColumn, int count, double* colX,
                      double* colY) {
    for (int k = 0; k < count; ++k) {
        const double dj = static_cast<double>(firstColumn + k);
        colX[k] = m.ox + dj * m.cs;
        colY[k] = m.oy + dj * m.sn;
    }
}

void cutSse2(uint8_t* out, int W, const uint8_t* image, int H, int outW, int outH,
             const CutMapping& m) {
    alignas(16) double colX[kColumnBlock];
    alignas(16) double colY[kColumnBlock];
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

    for (int j0 = 0; j0 < outW; j0 += kColumnBlock) {
        const int count = outW - j0 < kColumnBlock ? outW - j0 : kColumnBlock;
        fillColumnTables(m, j0, count, colX, colY);
        for (int i = 0; i < outH; ++i) {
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
                    const __m128d upper = _mm_add_pd(_mm_mul_pd(gx, _mm_cvtepi32_pd(qh)),
                                                     _mm_mul_pd(fxd, _mm_cvtepi32_pd(rh)));
                    const __m128d lower = _mm_add_pd(_mm_mul_pd(gx, _mm_cvtepi32_pd(th)),
                                                     _mm_mul_pd(fxd, _mm_cvtepi32_pd(uh)));
                    __m128d value = _mm_add_pd(
                        _mm_add_pd(_mm_mul_pd(gy, upper), _mm_mul_pd(fyd, lower)), half);
                    value = _mm_min_pd(_mm_max_pd(value, zero), top);
                    values[h] = _mm_cvttpd_epi32(value);
                }
                const __m128i words = _mm_packs_epi32(_mm_unpacklo_epi64(values[0], values[1]),
                                                      _mm_setzero_si128());
                const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
                std::memcpy(row + k, &bytes, 4);
            }
            for (; k < count; ++k) {
                const float sx = static_cast<float>(colX[k] - di * m.sn);
                const float sy = static_cast<float>(colY[k] + di * m.cs);
                row[k] = samplePixel(image, W, H, sx, sy);
            }
        }
    }
}

#endif  // TALVIK_HAVE_SSE2

#if TALVIK_HAVE_AVX2_DISPATCH

#define TALVIK_AVX2 __attribute__((target("avx2"), always_inline)) inline

// The bytes at eight offsets into the image. Each is read as the low byte of
// a dword that starts at it, or, near the end of the image, of the last
// dword shifted down to it, so that no read passes the end.
TALVIK_AVX2 __m256i bytesAt(const uint8_t* image, __m256i offset, __m256i lastDword) {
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
TALVIK_AVX2 void sampleGroupAvx2(uint8_t* dst, int W, const uint8_t* image, int H,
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
    float halfLessMargin[8];  // 0.5 - 2^-12
    float signBit[8];         // -0.0
    int32_t lastOffset[8];   // 14: offsets 0 ... 14 leave room for the pair
    int32_t lastRow[kMaxWindowRows][8];    // d: the last offset of d + 1 rows
    int8_t rightOfPair[32];  // 0 for the left neighbours, 1 for the right ones
    int8_t rowBelow[kMaxWindowRows][32];   // d: a sample d rows below the first
    int32_t firstAndLast[8];  // lanes 0 and 4, alternately
};

constexpr float kMargin = 1.0f / 4096.0f;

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

TALVIK_AVX2 __m256i constant(const int32_t (&lanes)[8]) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
}

TALVIK_AVX2 __m256i constant(const int8_t (&lanes)[32]) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
}

TALVIK_AVX2 __m256 constant(const float (&lanes)[8]) { return _mm256_load_ps(lanes); }

// Eight 32-bit lanes of values 0 ... 255 as bytes 0 ... 7, repeated in bytes
// 8 ... 15 and in both 128-bit halves.
TALVIK_AVX2 __m256i bytesInBothHalves(__m256i lanes, const InnerConstants& k) {
    const __m256i words = _mm256_packs_epi32(lanes, lanes);
    return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words),
                                       constant(k.firstAndLast));
}

// Row d of a window in the low half and row d + 1 in the high half: one
// shuffle gives the upper and the lower neighbours of the samples on row d.
TALVIK_AVX2 __m256i pairsOfRow(const uint8_t* rowStart, size_t stride, __m256i pick) {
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
TALVIK_AVX2 bool fetchPairsAvx2(__m256i* pairs, int W, int H, const uint8_t* image,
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
                _mm256_store_si256(pairs, picked);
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
    _mm256_store_si256(pairs, _mm256_permutevar8x32_epi32(
                                  _mm256_packus_epi16(left, right),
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
// at least 2^-12 away from a half, w rounded to the nearest whole number is
// the byte of both; a group with a value nearer, or with a position left of
// column 0 or above row 0 (a negative fraction), goes through the double
// arithmetic. Every value R + 0.5 lies in 0.5 ... 255.5, where the clamps of
// samplePixel change nothing. The rounding is named, not taken from the
// processor's mode. False, with nothing written, for a group that needs
// the doubles.
TALVIK_AVX2 bool valuesOfPairsAvx2(uint8_t* dst, const __m256i* pairs, const float* fxs,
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
    const __m256 fx = _mm256_load_ps(fxs);
    const __m256 fy = _mm256_load_ps(fys);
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

// Each row in three passes: the positions and fractions of all its samples,
// then the neighbours of every group, then the sums. Every group's work is
// a long chain of dependent steps; taken pass by pass, the chains of
// neighbouring groups run side by side.
constexpr int kAvx2Block = 512;

template <int Rows>
__attribute__((target("avx2"))) void cutAvx2Rows(uint8_t* out, int W, const uint8_t* image,
                                                 int H, int outW, int outH,
                                                 const CutMapping& m) {
    alignas(32) double colX[kAvx2Block];
    alignas(32) double colY[kAvx2Block];
    alignas(32) int32_t xis[kAvx2Block];
    alignas(32) float fxs[kAvx2Block];
    alignas(32) int32_t yis[kAvx2Block];
    alignas(32) float fys[kAvx2Block];
    alignas(32) __m256i pairs[kAvx2Block / 8];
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
                _mm256_store_si256(reinterpret_cast<__m256i*>(xis + 8 * g), xi);
                _mm256_store_ps(fxs + 8 * g, _mm256_sub_ps(sx, _mm256_cvtepi32_ps(xi)));
                _mm256_store_si256(reinterpret_cast<__m256i*>(yis + 8 * g), yi);
                _mm256_store_ps(fys + 8 * g, _mm256_sub_ps(sy, _mm256_cvtepi32_ps(yi)));
            }
            for (int g = 0; g < groups; ++g) {
                fetched[g] = fetchPairsAvx2<Rows>(pairs + g, W, H, image, window, xis + 8 * g,
                                                  yis + 8 * g, *constants);
            }
            for (int g = 0; g < groups; ++g) {
                const int k = starts[g];
                if (fetched[g] && valuesOfPairsAvx2(row + k, pairs + g, fxs + 8 * g, fys + 8 * g,
                                                    *constants)) {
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

// The window holds as many rows as eight neighbouring samples can span at
// the cut's slope: seven steps of sn rows each. An image too small for the
// widest window gathers every group.
void cutAvx2(uint8_t* out, int W, const uint8_t* image, int H, int outW, int outH,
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

#undef TALVIK_AVX2

#endif  // TALVIK_HAVE_AVX2_DISPATCH

}  // namespace

Outcome cutRotatedRectangleWith(SimdLevel level, uint8_t* out, int W, const uint8_t* image,
                                int H, int outW, int outH, int x0, int y0, int x3, int y3,
                                int lastCol, int lastRow) {
    if (image == nullptr || out == nullptr) {
        return Outcome::CutFailed;
    }
    if (outW > kMaxSide || outH > kMaxSide) {
        return Outcome::CutFailed;
    }
    const CutMapping mapping = mappingOf(W, H, x0, y0, x3, y3, lastCol, lastRow);
    if (!mapping.mapped || !vectorPathFits(W, H) || !simdLevelAvailable(level)) {
        level = SimdLevel::Plain;
    }
    switch (level) {
#if TALVIK_HAVE_AVX2_DISPATCH
    case SimdLevel::Avx2:
        cutAvx2(out, W, image, H, outW, outH, mapping);
        break;
#endif
#if TALVIK_HAVE_SSE2
    case SimdLevel::Sse2:
        cutSse2(out, W, image, H, outW, outH, mapping);
        break;
#endif
    default:
        cutPlain(out, W, image, H, outW, outH, mapping);
        break;
    }
    return Outcome::Ok;
}

Outcome cutRotatedRectangle(uint8_t* out, int W, const uint8_t* image, int H,
                            int outW, int outH, int x0, int y0, int x3, int y3,
                            int lastCol, int lastRow) {
    return cutRotatedRectangleWith(bestSimdLevel(), out, W, image, H, outW, outH, x0, y0,
                                   x3, y3, lastCol, lastRow);
}

Outcome rectangleOutputSize(CornerPoint c0, CornerPoint c1, CornerPoint c2,
                            CornerPoint c3, int* outW, int* outH) {
    if (!cornerTruncatesToInt(c0) || !cornerTruncatesToInt(c1) ||
        !cornerTruncatesToInt(c2) || !cornerTruncatesToInt(c3)) {
        return Outcome::BadRectangle;
    }
    const double width = roundedEdgeLength(c0, c1);
    const double height = roundedEdgeLength(c0, c2);
    if (!(width >= 1.0) || !(height >= 1.0)) {
        return Outcome::BadRectangle;
    }
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxBlockBytes) {
        return Outcome::BadRectangle;
    }
    if (outW != nullptr) {
        *outW = static_cast<int>(width);
    }
    if (outH != nullptr) {
        *outH = static_cast<int>(height);
    }
    return Outcome::Ok;
}

Outcome extractRectangle(const uint8_t* image, int W, int H, uint8_t** cutOut,
                         int* outWidth, int* outHeight, CornerPoint c0,
                         CornerPoint c1, CornerPoint c2, CornerPoint c3) {
    // A side parallel to the y axis leaves nothing to divide by below.
    const double p3 = (c3.x - c1.x) * (c3.x - c2.x);
    if (p3 == 0) {
        return Outcome::BadRectangle;
    }
    const double p0 = (c0.x - c1.x) * (c0.x - c2.x);
    if (p0 == 0) {
        return Outcome::BadRectangle;
    }
    // At a right angle the products of the y and of the x differences are
    // equal and opposite.
    const double angle3 = std::fabs((c3.y - c1.y) * (c3.y - c2.y) / p3);
    const double angle0 = std::fabs((c0.y - c1.y) * (c0.y - c2.y) / p0);
    if (!withinTolerance(angle3) || !withinTolerance(angle0)) {
        return Outcome::BadRectangle;
    }
    const double top = squaredDistance(c0, c1);
    const double left = squaredDistance(c0, c2);
    if (top == 0 || squaredDistance(c1, c3) == 0) {
        return Outcome::BadRectangle;
    }
    if (!withinTolerance(squaredDistance(c2, c3) / top) ||
        !withinTolerance(left / squaredDistance(c1, c3))) {
        return Outcome::BadRectangle;
    }

    int outW = 0;
    int outH = 0;
    const Outcome sized = rectangleOutputSize(c0, c1, c2, c3, &outW, &outH);
    if (sized != Outcome::Ok) {
        return sized;
    }

    if (cutOut != nullptr) {
        auto* block = static_cast<uint8_t*>(
            std::malloc(static_cast<size_t>(outW) * static_cast<size_t>(outH)));
        *cutOut = block;
        if (block == nullptr) {
            return Outcome::NoMemory;
        }
        // rectangleOutputSize accepted the corners, so they truncate to ints.
        const Outcome cut = cutRotatedRectangle(
            block, W, image, H, outW, outH, static_cast<int>(c0.x), static_cast<int>(c0.y),
            static_cast<int>(c3.x), static_cast<int>(c3.y), outW - 1, outH - 1);
        if (cut != Outcome::Ok) {
            std::free(block);
            *cutOut = nullptr;
            return cut;
        }
    }
    if (outWidth != nullptr) {
        *outWidth = outW;
    }
    if (outHeight != nullptr) {
        *outHeight = outH;
    }
    return Outcome::Ok;
}

}  // namespace talvik
