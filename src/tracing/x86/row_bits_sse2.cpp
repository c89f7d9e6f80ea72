// Byte rows to bit masks and back, sixteen columns at a time through SSE2.
#include <emmintrin.h>

#include "tracing/row_bits.h"

namespace talvik {

void bitsEqualToSse2(const uint8_t* bytes, uint8_t value, uint64_t* words) {
    for (int w = 0; w < kRowWords; ++w) {
        words[w] = 0;
    }
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
    int x = 0;
    for (; x + 16 <= kRasterWidth; x += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + x));
        // Bit k of the mask is column x + k. Since x is a multiple of 16, the sixteen bits never
        // straddle two words, and four steps fill one.
        const uint64_t bits =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, wanted)));
        words[x / 64] |= bits << (x % 64);
    }
    for (; x < kRasterWidth; ++x) {
        if (bytes[x] == value) {
            words[x / 64] |= uint64_t{1} << (x % 64);
        }
    }
}

void bytesFromBitsSse2(const uint64_t* words, uint8_t set, uint8_t clear, uint8_t* bytes) {
    const __m128i bitOfByte =
        _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m128i setBytes = _mm_set1_epi8(static_cast<char>(set));
    const __m128i clearBytes = _mm_set1_epi8(static_cast<char>(clear));
    int x = 0;
    for (; x + 16 <= kRasterWidth; x += 16) {
        const uint32_t bits = static_cast<uint32_t>(words[x / 64] >> (x % 64)) & 0xFFFF;
        // Byte k of the vector sees byte k / 8 of the 16 bits.
        __m128i spread = _mm_cvtsi32_si128(static_cast<int>(bits));
        // Three steps copy the low byte of the bits into bytes 0 to 7 and the high byte into 8 to
        // 15. For bits 0x0201 the first gives 01 01 02 02, the second four of each, and the
        // shuffle (dwords 0, 0, 1, 1) eight of each.
        spread = _mm_unpacklo_epi8(spread, spread);
        spread = _mm_unpacklo_epi16(spread, spread);
        spread = _mm_shuffle_epi32(spread, 0x50);
        // Comparing with the tested bit itself widens a hit to 0xFF, which the blend below needs
        // as a full byte mask. With 0x0201, bytes 0 and 9 are hits.
        const __m128i in = _mm_cmpeq_epi8(_mm_and_si128(spread, bitOfByte), bitOfByte);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + x),
                         _mm_or_si128(_mm_and_si128(in, setBytes),
                                      _mm_andnot_si128(in, clearBytes)));
    }
    // The last eight columns, 992 to 999, do not fill a vector; they come from bits 32 to 39 of
    // word 15.
    for (; x < kRasterWidth; ++x) {
        bytes[x] = (words[x / 64] >> (x % 64)) & 1 ? set : clear;
    }
}

}  // namespace talvik
