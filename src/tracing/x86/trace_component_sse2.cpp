// The tracing's byte search, sixteen columns at a time through SSE2.
#include <emmintrin.h>

#include "tracing/trace_component.h"

namespace talvik {

int findByteSse2(const uint8_t* row, int x, int end, bool wantZero) {
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= end; x += 16) {
        const int zeros = _mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), zero));
        // The inversion also sets the upper sixteen bits, so they are masked off; otherwise
        // sixteen zero bytes would report a nonzero byte at x + 16.
        const int found = wantZero ? zeros : ~zeros & 0xFFFF;
        if (found != 0) {
            return x + __builtin_ctz(static_cast<unsigned>(found));
        }
    }
    for (; x < end; ++x) {
        if ((row[x] == 0) == wantZero) {
            return x;
        }
    }
    // An empty range, with x at or past end, also gives end.
    return end;
}

}  // namespace talvik
