// The smoothing's passes through AVX2: the SSE2 passes' operations on
// twice the lanes.
#include <immintrin.h>

#include "preparation/smooth_raster.h"

namespace talvik {
namespace {

// The thirty-two-byte forms of the passes above, the same operations on
// twice the lanes.
__m256i smoothThirtyTwo(__m256i before, __m256i centre, __m256i after) {
    // The byte average rounds up, so each step takes off the low bit that rounding added. First
    // comes the halved outer sum, rounded down; then half of that plus half of the centre, each
    // truncated on its own, as in smoothThree. For 3, 5, 4 the outer half is 4 - 1 = 3 and the
    // result 4 - 1 = 3, equal to (7 >> 2) + (5 >> 1). Nothing needs more than 8 bits.
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i half = _mm256_sub_epi8(_mm256_avg_epu8(before, after),
                                         _mm256_and_si256(_mm256_xor_si256(before, after), one));
    return _mm256_sub_epi8(_mm256_avg_epu8(half, centre),
                           _mm256_and_si256(_mm256_or_si256(half, centre), one));
}

__m256i smoothEight(__m256i before, __m256i centre, __m256i after) {
    const __m256i low = _mm256_set1_epi32(3);
    // The sum of two full 32-bit cells could overflow, so each is quartered first and the
    // remainders are added apart. For 3 and 2 the quarters are 0 and 0, and the carry (3 + 2) >> 2
    // restores the 1. Arithmetic shifts make this hold for negative cells too.
    const __m256i quarters =
        _mm256_add_epi32(_mm256_srai_epi32(before, 2), _mm256_srai_epi32(after, 2));
    const __m256i carry = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_and_si256(before, low), _mm256_and_si256(after, low)), 2);
    return _mm256_add_epi32(_mm256_add_epi32(quarters, carry), _mm256_srai_epi32(centre, 1));
}

// Unaligned, since a cell and its two neighbours cannot all start on a vector boundary.
__m256i load32(const void* at) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

}  // namespace

// Columns 1 to 998, thirty-two at a time, the last group overlapping the
// one before.
void smoothRowFromCellsAvx2(const int32_t* in, uint8_t* out) {
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    // After the packs, dwords 0 to 3 come from the lower halves of the four vectors and 4 to 7
    // from the upper ones, so dword 4 belongs right after dword 0.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    auto thirtyTwo = [&](int x) {
        __m256i bytes[4];
        for (int q = 0; q < 4; ++q) {
            const int c = x + 8 * q;
            bytes[q] = _mm256_and_si256(
                smoothEight(load32(in + c - 1), load32(in + c), load32(in + c + 1)), lowByte);
        }
        // Values 0 ... 255 pass both packs unchanged; the packs work
        // within halves, the permutation puts the dwords back in order.
        const __m256i words0 = _mm256_packs_epi32(bytes[0], bytes[1]);
        const __m256i words1 = _mm256_packs_epi32(bytes[2], bytes[3]);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + x),
            _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words0, words1), order));
    };
    for (int x = 1; x + 32 <= kRasterWidth - 1; x += 32) {
        thirtyTwo(x);
    }
    // The loop ends at column 992; this group covers 967 to 998 and still reads no cell beyond
    // 999. The repeated columns come out the same because the input row is untouched.
    thirtyTwo(kRasterWidth - 1 - 32);
    // Must come after the groups, which produce the columns copied here.
    out[0] = out[1];
    out[kRasterWidth - 1] = out[kRasterWidth - 2];
}

void smoothRowFromBytesAvx2(const uint8_t* in, uint8_t* out) {
    auto thirtyTwo = [&](int x) {
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + x),
            smoothThirtyTwo(load32(in + x - 1), load32(in + x), load32(in + x + 1)));
    };
    for (int x = 1; x + 32 <= kRasterWidth - 1; x += 32) {
        thirtyTwo(x);
    }
    thirtyTwo(kRasterWidth - 1 - 32);
    out[0] = out[1];
    out[kRasterWidth - 1] = out[kRasterWidth - 2];
}

void smoothColumnToBytesAvx2(const uint8_t* above, const uint8_t* centre, const uint8_t* below,
                         uint8_t* out) {
    auto thirtyTwo = [&](int x) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            smoothThirtyTwo(load32(above + x), load32(centre + x),
                                            load32(below + x)));
    };
    for (int x = 0; x + 32 <= kRasterWidth; x += 32) {
        thirtyTwo(x);
    }
    // The loop covers columns 0 to 991 and this group 968 to 999. It reads some input columns
    // again, so out must not be one of the three input rows, or those columns would be smoothed
    // twice.
    thirtyTwo(kRasterWidth - 32);
}

// Bytes in, so every sum fits in 16 bits.
void smoothColumnToCellsAvx2(const uint8_t* above, const uint8_t* centre, const uint8_t* below,
                         int32_t* out) {
    auto sixteen = [&](int x) {
        const __m256i a = _mm256_cvtepu8_epi16(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x)));
        const __m256i b = _mm256_cvtepu8_epi16(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + x)));
        const __m256i c = _mm256_cvtepu8_epi16(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x)));
        // At most (510 >> 2) + (255 >> 1) = 254, so later passes can take the result as bytes.
        const __m256i value = _mm256_add_epi16(_mm256_srli_epi16(_mm256_add_epi16(a, c), 2),
                                               _mm256_srli_epi16(b, 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_cvtepu16_epi32(_mm256_castsi256_si128(value)));
        // The widening takes eight words at a time, so the upper half is brought down and stored
        // eight cells further on.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 8),
                            _mm256_cvtepu16_epi32(_mm256_extracti128_si256(value, 1)));
    };
    for (int x = 0; x + 16 <= kRasterWidth; x += 16) {
        sixteen(x);
    }
    // 1000 columns leave eight after the last full group, so this one starts at 984 and repeats
    // eight.
    sixteen(kRasterWidth - 16);
}

}  // namespace talvik
