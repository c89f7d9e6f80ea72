/*
 * Converts between a byte row and its bit mask one column at a time; matches are only ORed in, so
 * the words are zeroed first, bits past the last column included.
 */
#include "tracing/row_bits.h"

namespace talvik {

void bitsEqualToReference(const uint8_t* bytes, uint8_t value, uint64_t* words) {
    for (int w = 0; w < kRowWords; ++w) {
        words[w] = 0;
    }
    for (int x = 0; x < kRasterWidth; ++x) {
        if (bytes[x] == value) {
            words[x / 64] |= uint64_t{1} << (x % 64);
        }
    }
}

void bytesFromBitsReference(const uint64_t* words, uint8_t set, uint8_t clear, uint8_t* bytes) {
    for (int x = 0; x < kRasterWidth; ++x) {
        bytes[x] = (words[x / 64] >> (x % 64)) & 1 ? set : clear;
    }
}

}  // namespace talvik
