#include <immintrin.h>

#include "core/x86/lane_loops.h"
#include "core/x86/lanes_avx2.h"
#include "tracing/binarize_with_growth.h"

namespace talvik {
namespace {

// Thirty-two cells compared with an unsigned limit below 2^32 (through the
// signed comparison with the sign bits flipped): 0xFF bytes for the cells
// below it, in order.
__m256i belowLimit(const int32_t* cells, __m256i limit) {
    const __m256i flip = _mm256_set1_epi32(INT32_MIN);
    __m256i below[4];
    for (int q = 0; q < 4; ++q) {
        below[q] = _mm256_cmpgt_epi32(
            limit, _mm256_xor_si256(
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + 8 * q)), flip));
    }
    // The packs work within halves; the permutation puts the dwords of
    // bytes back in order.
    const __m256i words0 = _mm256_packs_epi32(below[0], below[1]);
    const __m256i words1 = _mm256_packs_epi32(below[2], below[3]);
    return _mm256_permutevar8x32_epi32(_mm256_packs_epi16(words0, words1),
                                       _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

__m256i flippedLimit(uint32_t limit) {
    return _mm256_set1_epi32(static_cast<int32_t>(limit ^ 0x80000000u));
}

}  // namespace

uint64_t sumUnsignedCellsAvx2(const int32_t* cells, int count) {
    return sumCellsOver<Avx2Lanes, false>(cells, count);
}

void writeSeedsAvx2(uint8_t* bytes, const int32_t* cells, int count, uint32_t seed) {
    const __m256i limit = flippedLimit(seed);
    const __m256i one = _mm256_set1_epi8(1);
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + i),
                            _mm256_andnot_si256(belowLimit(cells + i, limit), one));
    }
    for (; i < count; ++i) {
        bytes[i] = static_cast<uint32_t>(cells[i]) >= seed ? 1 : 0;
    }
}

void growableBitsAvx2(const int32_t* cells, uint32_t growth, uint64_t* words) {
    const __m256i limit = flippedLimit(growth);
    int x = 0;
    for (; x + 32 <= kRasterWidth; x += 32) {
        const uint64_t bits =
            static_cast<uint32_t>(_mm256_movemask_epi8(belowLimit(cells + x, limit)));
        words[x / 64] |= bits << (x % 64);
    }
    for (; x < kRasterWidth; ++x) {
        if (static_cast<uint32_t>(cells[x]) < growth) {
            words[x / 64] |= uint64_t{1} << (x % 64);
        }
    }
}

}  // namespace talvik
