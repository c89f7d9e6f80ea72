// Where rows' bytes change, sixteen columns at a time through SSE2.
#include <emmintrin.h>

#include "tracing/clean_runs.h"

namespace talvik {

void rowChangeBitsSse2(const uint8_t* rows, int count, uint64_t* out) {
    constexpr int kWords = (kRasterWidth + 63) / 64;
    for (int r = 0; r < count; ++r) {
        const uint8_t* row = rows + r * kRasterWidth;
        // The bits gather in a local array, which the row's bytes cannot
        // alias, and are copied out at the end.
        uint64_t words[kWords] = {};
        int x = 1;
        for (; x + 16 <= kRasterWidth; x += 16) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            const __m128i before =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x - 1));
            const uint64_t differs =
                ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before))) & 0xFFFF;
            words[(x - 1) / 64] |= differs << ((x - 1) % 64);
        }
        for (; x < kRasterWidth; ++x) {
            if (row[x] != row[x - 1]) {
                words[(x - 1) / 64] |= uint64_t{1} << ((x - 1) % 64);
            }
        }
        for (int w = 0; w < kWords; ++w) {
            out[r * kWords + w] = words[w];
        }
    }
}

}  // namespace talvik
