/*
 * Compares cells as unsigned numbers with a limit, sixteen at a time, to write either 0/1 seed
 * bytes or row bits. Both writers flip the limit once and pass it to belowLimit, which flips the
 * cells to match; leftover cells are compared one by one.
 */
#include <emmintrin.h>

#include "core/x86/lane_loops.h"
#include "core/x86/lanes_sse2.h"
#include "tracing/binarize_with_growth.h"

namespace talvik {
namespace {

// Sixteen cells compared with an unsigned limit below 2^32 (through the
// signed comparison with the sign bits flipped): 0xFF bytes for the cells
// below it, in order.
__m128i belowLimit(const int32_t* cells, __m128i limit) {
    const __m128i flip = _mm_set1_epi32(INT32_MIN);
    __m128i less[4];
    for (int q = 0; q < 4; ++q) {
        less[q] = _mm_cmplt_epi32(
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + 4 * q)), flip),
            limit);
    }
    // Each lane is 0 or -1, which signed saturation keeps intact while narrowing, and these packs
    // already leave the bytes in cell order.
    return _mm_packs_epi16(_mm_packs_epi32(less[0], less[1]), _mm_packs_epi32(less[2], less[3]));
}

__m128i flippedLimit(uint32_t limit) {
    return _mm_set1_epi32(static_cast<int32_t>(limit ^ 0x80000000u));
}

}  // namespace

uint64_t sumUnsignedCellsSse2(const int32_t* cells, int count) {
    return sumCellsOver<Sse2Lanes, false>(cells, count);
}

void writeSeedsSse2(uint8_t* bytes, const int32_t* cells, int count, uint32_t seed) {
    const __m128i limit = flippedLimit(seed);
    const __m128i one = _mm_set1_epi8(1);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        // The inversion gives 1 where a cell is not below the seed, so a cell equal to the seed
        // counts, as in the tail loop.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i),
                         _mm_andnot_si128(belowLimit(cells + i, limit), one));
    }
    for (; i < count; ++i) {
        bytes[i] = static_cast<uint32_t>(cells[i]) >= seed ? 1 : 0;
    }
}

void growableBitsSse2(const int32_t* cells, uint32_t growth, uint64_t* words) {
    const __m128i limit = flippedLimit(growth);
    int x = 0;
    for (; x + 16 <= kRasterWidth; x += 16) {
        const uint64_t bits =
            static_cast<uint32_t>(_mm_movemask_epi8(belowLimit(cells + x, limit)));
        // Bits are only added, so whatever the words held before the call stays set.
        words[x / 64] |= bits << (x % 64);
    }
    for (; x < kRasterWidth; ++x) {
        if (static_cast<uint32_t>(cells[x]) < growth) {
            words[x / 64] |= uint64_t{1} << (x % 64);
        }
    }
}

}  // namespace talvik
