// Rows of the working raster as bit masks, for the stages that follow runs
// along rows: bit x % 64 of word x / 64 stands for column x, and the 24 bits
// beyond column 999 are always 0.
#pragma once

#include <cstdint>

#include "core/detection_workspace.h"
#include "core/simd_level.h"

#if TALVIK_HAVE_SSE2
#include <emmintrin.h>
#endif

namespace talvik {

inline constexpr int kRowWords = (kRasterWidth + 63) / 64;
inline constexpr uint64_t kLastRowWordMask =
    (uint64_t{1} << (kRasterWidth - 64 * (kRowWords - 1))) - 1;

struct RowBits {
    uint64_t words[kRowWords];
};

inline bool anyBit(const RowBits& row) {
    uint64_t any = 0;
    for (int w = 0; w < kRowWords; ++w) {
        any |= row.words[w];
    }
    return any != 0;
}

// The columns of a byte row that hold `value`.
inline RowBits bitsEqualTo(const uint8_t* bytes, uint8_t value) {
    RowBits row{};
    int x = 0;
#if TALVIK_HAVE_SSE2
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
    for (; x + 16 <= kRasterWidth; x += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + x));
        const uint64_t bits =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, wanted)));
        row.words[x / 64] |= bits << (x % 64);
    }
#endif
    for (; x < kRasterWidth; ++x) {
        if (bytes[x] == value) {
            row.words[x / 64] |= uint64_t{1} << (x % 64);
        }
    }
    return row;
}

// Writes `set` into the bytes of the columns in `mask` and `clear` into the
// others.
inline void bytesFromBits(const RowBits& mask, uint8_t set, uint8_t clear, uint8_t* bytes) {
    int x = 0;
#if TALVIK_HAVE_SSE2
    const __m128i bitOfByte =
        _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m128i setBytes = _mm_set1_epi8(static_cast<char>(set));
    const __m128i clearBytes = _mm_set1_epi8(static_cast<char>(clear));
    for (; x + 16 <= kRasterWidth; x += 16) {
        const uint32_t bits = static_cast<uint32_t>(mask.words[x / 64] >> (x % 64)) & 0xFFFF;
        // Byte k of the vector sees byte k / 8 of the 16 bits.
        __m128i spread = _mm_cvtsi32_si128(static_cast<int>(bits));
        spread = _mm_unpacklo_epi8(spread, spread);
        spread = _mm_unpacklo_epi16(spread, spread);
        spread = _mm_shuffle_epi32(spread, 0x50);
        const __m128i in = _mm_cmpeq_epi8(_mm_and_si128(spread, bitOfByte), bitOfByte);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + x),
                         _mm_or_si128(_mm_and_si128(in, setBytes),
                                      _mm_andnot_si128(in, clearBytes)));
    }
#endif
    for (; x < kRasterWidth; ++x) {
        bytes[x] = (mask.words[x / 64] >> (x % 64)) & 1 ? set : clear;
    }
}

// Sets the bytes of the columns in `mask` to `value`, leaving the others.
inline void setBytesOfBits(const RowBits& mask, uint8_t value, uint8_t* bytes) {
    for (int w = 0; w < kRowWords; ++w) {
        uint64_t bits = mask.words[w];
        while (bits != 0) {
            bytes[64 * w + __builtin_ctzll(bits)] = value;
            bits &= bits - 1;
        }
    }
}

inline uint64_t reverseBits(uint64_t x) {
    x = __builtin_bswap64(x);
    x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
    x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
    x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
    return x;
}

// Column x lands at bit 64 * kRowWords - 1 - x.
inline RowBits reversedRow(const RowBits& row) {
    RowBits reversed;
    for (int w = 0; w < kRowWords; ++w) {
        reversed.words[kRowWords - 1 - w] = reverseBits(row.words[w]);
    }
    return reversed;
}

// The bits of each run of `within` from its first bit of `seeds` to its end
// (seeds lie within `within`): adding the seeds carries through the rest of
// the run, so the bits the sum changed besides the seeds are the run's bits
// after its first seed, and one bit past its end.
inline RowBits fillForward(const RowBits& within, const RowBits& seeds) {
    RowBits filled;
    uint64_t carry = 0;
    for (int w = 0; w < kRowWords; ++w) {
        const uint64_t a = within.words[w];
        const uint64_t s = seeds.words[w];
        const uint64_t partial = a + s;
        const uint64_t sum = partial + carry;
        carry = static_cast<uint64_t>(partial < a) | static_cast<uint64_t>(sum < partial);
        filled.words[w] = (a & (sum ^ a ^ s)) | s;
    }
    return filled;
}

// The whole runs of `within` that hold a bit of `seeds`: the forward fill
// and the forward fill of the reversed row, reversed back.
inline RowBits runsHolding(const RowBits& within, const RowBits& seeds) {
    const RowBits forward = fillForward(within, seeds);
    const RowBits backward =
        reversedRow(fillForward(reversedRow(within), reversedRow(seeds)));
    RowBits runs;
    for (int w = 0; w < kRowWords; ++w) {
        runs.words[w] = forward.words[w] | backward.words[w];
    }
    return runs;
}

}  // namespace talvik
