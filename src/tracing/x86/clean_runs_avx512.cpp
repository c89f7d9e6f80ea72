// Where rows' bytes change, sixty-four columns at a time through AVX-512
// (BW): one comparison of sixty-four bytes with the bytes one column before
// is one word of the result. The last columns are read through a mask, so
// nothing beyond column 999 is read.
#include <immintrin.h>

#include "tracing/clean_runs.h"

namespace talvik {
namespace {

constexpr int kFullWords = kRasterWidth / 64;  // 15
// The change bits of the last word: columns 961 ... 999.
constexpr __mmask64 kLastChanges = (__mmask64{1} << (kRasterWidth % 64 - 1)) - 1;

}  // namespace

// Bit b of word w: whether column 64 w + b + 1 differs from the one before.
void rowChangeBitsAvx512(const uint8_t* rows, int count, uint64_t* out) {
    constexpr int kWords = (kRasterWidth + 63) / 64;
    for (int r = 0; r < count; ++r) {
        const uint8_t* row = rows + r * kRasterWidth;
        uint64_t* words = out + r * kWords;
        for (int w = 0; w < kFullWords; ++w) {
            words[w] = _mm512_cmpneq_epi8_mask(_mm512_loadu_si512(row + 64 * w + 1),
                                               _mm512_loadu_si512(row + 64 * w));
        }
        const uint8_t* tail = row + 64 * kFullWords;
        words[kFullWords] = _mm512_mask_cmpneq_epi8_mask(
            kLastChanges, _mm512_maskz_loadu_epi8(kLastChanges, tail + 1),
            _mm512_maskz_loadu_epi8(kLastChanges, tail));
        for (int w = kFullWords + 1; w < kWords; ++w) {
            words[w] = 0;
        }
    }
}

}  // namespace talvik
