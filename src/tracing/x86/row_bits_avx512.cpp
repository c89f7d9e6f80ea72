// Byte rows to bit masks and back, sixty-four columns at a time through
// AVX-512 (BW): a comparison of sixty-four bytes is one word of the mask, and
// a word of the mask chooses sixty-four bytes. The last 40 columns are read
// and written through masks, so nothing beyond column 999 is touched.
#include <immintrin.h>

#include "tracing/row_bits.h"

namespace talvik {
namespace {

constexpr int kFullWords = kRasterWidth / 64;                            // 15
constexpr __mmask64 kLastColumns = (__mmask64{1} << (kRasterWidth % 64)) - 1;  // 40

}  // namespace

void bitsEqualToAvx512(const uint8_t* bytes, uint8_t value, uint64_t* words) {
    const __m512i wanted = _mm512_set1_epi8(static_cast<char>(value));
    for (int w = 0; w < kFullWords; ++w) {
        words[w] = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(bytes + 64 * w), wanted);
    }
    const __m512i last = _mm512_maskz_loadu_epi8(kLastColumns, bytes + 64 * kFullWords);
    words[kFullWords] = _mm512_mask_cmpeq_epi8_mask(kLastColumns, last, wanted);
    for (int w = kFullWords + 1; w < kRowWords; ++w) {
        words[w] = 0;
    }
}

void bytesFromBitsAvx512(const uint64_t* words, uint8_t set, uint8_t clear, uint8_t* bytes) {
    const __m512i setBytes = _mm512_set1_epi8(static_cast<char>(set));
    const __m512i clearBytes = _mm512_set1_epi8(static_cast<char>(clear));
    for (int w = 0; w < kFullWords; ++w) {
        _mm512_storeu_si512(bytes + 64 * w, _mm512_mask_blend_epi8(words[w], clearBytes, setBytes));
    }
    _mm512_mask_storeu_epi8(bytes + 64 * kFullWords, kLastColumns,
                            _mm512_mask_blend_epi8(words[kFullWords], clearBytes, setBytes));
}

}  // namespace talvik
