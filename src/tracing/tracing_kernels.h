// The tracing layer's kernel table: the loops of binarisation, background
// fill, run cleaning and component tracing whose instruction level may
// differ, one pointer each. The stages call through the workspace's
// tracingKernels; every level gives the same bytes.
#pragma once

#include <cstdint>

namespace talvik {

struct TracingKernels {
    // Sum of `count` cells read as unsigned.
    uint64_t (*sumUnsignedCells)(const int32_t* cells, int count);
    // bytes[i] = 1 where cells[i] read as unsigned is at least `seed`, else 0.
    void (*writeSeeds)(uint8_t* bytes, const int32_t* cells, int count, uint32_t seed);
    // Sets bit x of words (x / 64, x % 64) for the columns of a 1000-column
    // row whose cell, read as unsigned, is below `growth`.
    void (*growableBits)(const int32_t* cells, uint32_t growth, uint64_t* words);
    // A 1000-column byte row as bits (x / 64, x % 64; the 24 bits beyond
    // column 999 0; every word written): the columns holding `value`.
    void (*bitsEqualTo)(const uint8_t* bytes, uint8_t value, uint64_t* words);
    // `set` into the bytes of the columns whose bit is set, `clear` elsewhere.
    void (*bytesFromBits)(const uint64_t* words, uint8_t set, uint8_t clear, uint8_t* bytes);
    // For each of `rows` rows, 16 words with bit x - 1 set for every column
    // x of 1 ... 999 whose byte differs from the one before it; every word
    // written.
    void (*rowChangeBits)(const uint8_t* rows, int count, uint64_t* words);
    // The first column from x on (before `end`) whose byte is 0 (wantZero) or
    // not 0, or `end` when there is none.
    int (*findByte)(const uint8_t* row, int x, int end, bool wantZero);
};

}  // namespace talvik
