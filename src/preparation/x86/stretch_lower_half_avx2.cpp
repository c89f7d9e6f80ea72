#include <immintrin.h>

#include "preparation/stretch_lower_half_kernels.h"

namespace talvik {

// Eight cells at a time; each lane counts down by one (-1) per cell below.
int countBelowAvx2(const int32_t* cells, int count, int32_t limit) {
    __m256i counts = _mm256_setzero_si256();
    const __m256i bound = _mm256_set1_epi32(limit);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + i));
        counts = _mm256_add_epi32(counts, _mm256_cmpgt_epi32(bound, v));
    }
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), counts);
    int below = 0;
    for (const int32_t lane : lanes) {
        below -= lane;
    }
    for (; i < count; ++i) {
        if (cells[i] < limit) {
            ++below;
        }
    }
    return below;
}

// Eight cells at a time through a gather from the table when all eight
// hold a byte.
void stretchCellsAvx2(int32_t* cells, int count, const int32_t* table,
                      const StretchMapping& mapping) {
    const __m256i top = _mm256_set1_epi32(255);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i* at = reinterpret_cast<__m256i*>(cells + i);
        const __m256i v = _mm256_loadu_si256(at);
        // Unsigned: a negative cell is above 255 too.
        const __m256i bytes = _mm256_cmpeq_epi32(_mm256_max_epu32(v, top), top);
        if (_mm256_movemask_epi8(bytes) == -1) {
            _mm256_storeu_si256(at, _mm256_i32gather_epi32(table, v, 4));
        } else {
            for (int k = 0; k < 8; ++k) {
                cells[i + k] = stretchedCell(cells[i + k], table, mapping);
            }
        }
    }
    for (; i < count; ++i) {
        cells[i] = stretchedCell(cells[i], table, mapping);
    }
}

}  // namespace talvik
