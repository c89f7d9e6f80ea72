// The smoothing's passes through SSE2: sixteen columns at a time.
#include <emmintrin.h>

#include "preparation/smooth_raster.h"

namespace talvik {
namespace {

// (p + s) >> 2 without a wider sum: with p = 4a + b and s = 4c + d (b and d
// in 0 ... 3) it is a + c + ((b + d) >> 2), exact for every 32-bit p and s.
__m128i smoothFour(__m128i before, __m128i centre, __m128i after) {
    const __m128i low = _mm_set1_epi32(3);
    const __m128i quarters = _mm_add_epi32(_mm_srai_epi32(before, 2), _mm_srai_epi32(after, 2));
    const __m128i carry = _mm_srli_epi32(
        _mm_add_epi32(_mm_and_si128(before, low), _mm_and_si128(after, low)), 2);
    return _mm_add_epi32(_mm_add_epi32(quarters, carry), _mm_srai_epi32(centre, 1));
}

// Columns 1 to 998: sixteen at a time from column 1, the last sixteen
// overlapping the ones before (the same values are written twice).
void rowPassCells(const int32_t* in, uint8_t* out) {
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    auto sixteen = [&](int x) {
        __m128i bytes[4];
        for (int q = 0; q < 4; ++q) {
            const int c = x + 4 * q;
            const __m128i value = smoothFour(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + c - 1)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + c)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + c + 1)));
            bytes[q] = _mm_and_si128(value, lowByte);
        }
        // Values 0 ... 255 pass both packs unchanged.
        const __m128i words0 = _mm_packs_epi32(bytes[0], bytes[1]);
        const __m128i words1 = _mm_packs_epi32(bytes[2], bytes[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words0, words1));
    };
    for (int x = 1; x + 16 <= kRasterWidth - 1; x += 16) {
        sixteen(x);
    }
    sixteen(kRasterWidth - 1 - 16);
}

// Bytes in, so every sum fits in 16 bits; 1000 columns are 62 groups of
// sixteen and a last group overlapping the one before.
void columnPassCells(const uint8_t* above, const uint8_t* centre, const uint8_t* below,
                    int32_t* out) {
    const __m128i zero = _mm_setzero_si128();
    auto sixteen = [&](int x) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + x));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x));
        for (int h = 0; h < 2; ++h) {
            const __m128i a16 = h == 0 ? _mm_unpacklo_epi8(a, zero) : _mm_unpackhi_epi8(a, zero);
            const __m128i b16 = h == 0 ? _mm_unpacklo_epi8(b, zero) : _mm_unpackhi_epi8(b, zero);
            const __m128i c16 = h == 0 ? _mm_unpacklo_epi8(c, zero) : _mm_unpackhi_epi8(c, zero);
            const __m128i value = _mm_add_epi16(_mm_srli_epi16(_mm_add_epi16(a16, c16), 2),
                                                _mm_srli_epi16(b16, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8 * h),
                             _mm_unpacklo_epi16(value, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8 * h + 4),
                             _mm_unpackhi_epi16(value, zero));
        }
    };
    for (int x = 0; x + 16 <= kRasterWidth; x += 16) {
        sixteen(x);
    }
    sixteen(kRasterWidth - 16);
}

// One smoothing of three byte rows, ((p + s) >> 2) + (q >> 1), in bytes
// through the rounding-up average avg(u, v) = (u + v + 1) >> 1:
// (u + v) >> 1 is avg(u, v) - ((u ^ v) & 1), and (x >> 1) + (q >> 1) is
// avg(x, q) - ((x | q) & 1), so that with x = (p + s) >> 1 the result is
// exact and never leaves a byte.
__m128i smoothSixteen(__m128i before, __m128i centre, __m128i after) {
    const __m128i one = _mm_set1_epi8(1);
    const __m128i half = _mm_sub_epi8(_mm_avg_epu8(before, after),
                                      _mm_and_si128(_mm_xor_si128(before, after), one));
    return _mm_sub_epi8(_mm_avg_epu8(half, centre),
                        _mm_and_si128(_mm_or_si128(half, centre), one));
}

// The row pass of a smoothing whose input is bytes (every application after
// the first: the column pass leaves values of at most 254).
void rowPassBytes(const uint8_t* in, uint8_t* out) {
    auto sixteen = [&](int x) {
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + x),
            smoothSixteen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x - 1)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + 1))));
    };
    for (int x = 1; x + 16 <= kRasterWidth - 1; x += 16) {
        sixteen(x);
    }
    sixteen(kRasterWidth - 1 - 16);
    out[0] = out[1];
    out[kRasterWidth - 1] = out[kRasterWidth - 2];
}

void columnPassBytes(const uint8_t* above, const uint8_t* centre, const uint8_t* below,
                     uint8_t* out) {
    auto sixteen = [&](int x) {
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + x),
            smoothSixteen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + x)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x))));
    };
    for (int x = 0; x + 16 <= kRasterWidth; x += 16) {
        sixteen(x);
    }
    sixteen(kRasterWidth - 16);
}

}  // namespace

void smoothRowFromCellsSse2(const int32_t* in, uint8_t* out) {
    rowPassCells(in, out);
    out[0] = out[1];
    out[kRasterWidth - 1] = out[kRasterWidth - 2];
}

void smoothRowFromBytesSse2(const uint8_t* in, uint8_t* out) { rowPassBytes(in, out); }

void smoothColumnToBytesSse2(const uint8_t* above, const uint8_t* centre, const uint8_t* below,
                             uint8_t* out) {
    columnPassBytes(above, centre, below, out);
}

void smoothColumnToCellsSse2(const uint8_t* above, const uint8_t* centre, const uint8_t* below,
                             int32_t* out) {
    columnPassCells(above, centre, below, out);
}

}  // namespace talvik
