// Rows of the working raster as bit masks, for the stages that follow runs
// along rows: bit x % 64 of word x / 64 stands for column x, and the 24 bits
// beyond column 999 are always 0.
#pragma once

#include <cstdint>

#include "core/detection_workspace.h"
#include "tracing/tracing_kernels.h"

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

// The columns of a byte row that hold `value`, through the table's kernel.
inline RowBits bitsEqualTo(const TracingKernels& kernels, const uint8_t* bytes, uint8_t value) {
    RowBits row;
    kernels.bitsEqualTo(bytes, value, row.words);
    return row;
}

// Writes `set` into the bytes of the columns in `mask` and `clear` into the
// others, through the table's kernel.
inline void bytesFromBits(const TracingKernels& kernels, const RowBits& mask, uint8_t set,
                          uint8_t clear, uint8_t* bytes) {
    kernels.bytesFromBits(mask.words, set, clear, bytes);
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

// The reference kernels, the SSE2 kernels, which AVX2 keeps, and the AVX-512 ones
// (TracingKernels::bitsEqualTo and bytesFromBits): 1000 columns, words wholly
// written, the 24 bits beyond column 999 0.
void bitsEqualToReference(const uint8_t* bytes, uint8_t value, uint64_t* words);
void bitsEqualToSse2(const uint8_t* bytes, uint8_t value, uint64_t* words);
void bitsEqualToAvx512(const uint8_t* bytes, uint8_t value, uint64_t* words);
void bytesFromBitsReference(const uint64_t* words, uint8_t set, uint8_t clear, uint8_t* bytes);
void bytesFromBitsSse2(const uint64_t* words, uint8_t set, uint8_t clear, uint8_t* bytes);
void bytesFromBitsAvx512(const uint64_t* words, uint8_t set, uint8_t clear, uint8_t* bytes);

}  // namespace talvik
