// The smoothing's passes through AVX-512 (F and BW): the AVX2 passes'
// operations on twice the lanes.
#include <immintrin.h>

#include "preparation/smooth_raster.h"

namespace talvik {
namespace {

// Computes ((before + after) >> 2) + (centre >> 1) on unsigned bytes without widening. The average
// rounds up, so each step takes off the low bit it added: 255 and 254 average to 255, less 1 is
// 254; with centre 255 the second step gives 255 - 1 = 254, as 127 + 127 does.
__m512i smoothSixtyFour(__m512i before, __m512i centre, __m512i after) {
    const __m512i one = _mm512_set1_epi8(1);
    const __m512i half = _mm512_sub_epi8(_mm512_avg_epu8(before, after),
                                         _mm512_and_si512(_mm512_xor_si512(before, after), one));
    return _mm512_sub_epi8(_mm512_avg_epu8(half, centre),
                           _mm512_and_si512(_mm512_or_si512(half, centre), one));
}

// The same formula on signed 32-bit cells, whose plain sum could overflow. Quarters are added
// first, then the carry of the two low bits: 7 and 6 give 1 + 1 and (3 + 2) >> 2 = 1, together 3,
// as 13 >> 2.
__m512i smoothSixteen(__m512i before, __m512i centre, __m512i after) {
    const __m512i low = _mm512_set1_epi32(3);
    const __m512i quarters =
        _mm512_add_epi32(_mm512_srai_epi32(before, 2), _mm512_srai_epi32(after, 2));
    const __m512i carry = _mm512_srli_epi32(
        _mm512_add_epi32(_mm512_and_si512(before, low), _mm512_and_si512(after, low)), 2);
    return _mm512_add_epi32(_mm512_add_epi32(quarters, carry), _mm512_srai_epi32(centre, 1));
}

__m512i load64(const void* at) { return _mm512_loadu_si512(at); }

}  // namespace

// Columns 1 to 998, sixty-four at a time, the last group overlapping the
// one before.
void smoothRowFromCellsAvx512(const int32_t* in, uint8_t* out) {
    auto sixtyFour = [&](int x) {
        for (int q = 0; q < 4; ++q) {
            const int c = x + 16 * q;
            // The low byte of each value, as the AVX2 pass keeps it.
            const __m512i value =
                smoothSixteen(load64(in + c - 1), load64(in + c), load64(in + c + 1));
            // Narrowing truncates and does not saturate: a value of 256 is stored as 0.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), _mm512_cvtepi32_epi8(value));
        }
    };
    for (int x = 1; x + 64 <= kRasterWidth - 1; x += 64) {
        sixtyFour(x);
    }
    // With 1000 columns the loop ends at column 960; this group starts at 935 and recomputes 935
    // to 960 from the input, so out must not overlap in.
    sixtyFour(kRasterWidth - 1 - 64);
    // The end columns lack a neighbour and copy the next one, which the groups above must have
    // written already.
    out[0] = out[1];
    out[kRasterWidth - 1] = out[kRasterWidth - 2];
}

void smoothRowFromBytesAvx512(const uint8_t* in, uint8_t* out) {
    auto sixtyFour = [&](int x) {
        _mm512_storeu_si512(out + x,
                            smoothSixtyFour(load64(in + x - 1), load64(in + x), load64(in + x + 1)));
    };
    for (int x = 1; x + 64 <= kRasterWidth - 1; x += 64) {
        sixtyFour(x);
    }
    sixtyFour(kRasterWidth - 1 - 64);
    out[0] = out[1];
    out[kRasterWidth - 1] = out[kRasterWidth - 2];
}

void smoothColumnToBytesAvx512(const uint8_t* above, const uint8_t* centre, const uint8_t* below,
                               uint8_t* out) {
    auto sixtyFour = [&](int x) {
        _mm512_storeu_si512(out + x,
                            smoothSixtyFour(load64(above + x), load64(centre + x), load64(below + x)));
    };
    for (int x = 0; x + 64 <= kRasterWidth; x += 64) {
        sixtyFour(x);
    }
    // Starts at column 936, so nothing past the row is touched.
    sixtyFour(kRasterWidth - 64);
}

// Bytes in, so every sum fits in 16 bits.
void smoothColumnToCellsAvx512(const uint8_t* above, const uint8_t* centre, const uint8_t* below,
                               int32_t* out) {
    auto thirtyTwo = [&](int x) {
        const auto widen = [](const uint8_t* at) {
            return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)));
        };
        const __m512i a = widen(above + x);
        const __m512i b = widen(centre + x);
        const __m512i c = widen(below + x);
        const __m512i value = _mm512_add_epi16(_mm512_srli_epi16(_mm512_add_epi16(a, c), 2),
                                               _mm512_srli_epi16(b, 1));
        // Widening kept the column order, so the low half holds the first sixteen columns and the
        // high half the next.
        _mm512_storeu_si512(out + x, _mm512_cvtepu16_epi32(_mm512_castsi512_si256(value)));
        _mm512_storeu_si512(out + x + 16,
                            _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(value, 1)));
    };
    for (int x = 0; x + 32 <= kRasterWidth; x += 32) {
        thirtyTwo(x);
    }
    thirtyTwo(kRasterWidth - 32);
}

}  // namespace talvik
