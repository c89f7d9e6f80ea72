#include <immintrin.h>

#include "core/x86/lane_loops.h"
#include "core/x86/lanes_avx2.h"
#include "preparation/stretch_lower_half_kernels.h"

namespace talvik {

int countBelowAvx2(const int32_t* cells, int count, int32_t limit) {
    return countBelowOver<Avx2Lanes>(cells, count, limit);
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
