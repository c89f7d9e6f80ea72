// The Huffman-coded blocks of a WSQ file: canonical codes as in JPEG, with
// the format's own symbols (runs of zeros, small values, and escapes to 8-
// and 16-bit values and runs), ending at the next marker.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imageio/wsq/wsq_tables.h"

namespace talvik::io::wsq {

class HuffmanDecoder {
public:
    // False for a table whose code lengths do not fit (more codes of a
    // length than there are) or that has no codes.
    bool build(const HuffmanTableData& table, std::string& error);

    static constexpr int kFastBits = 10;
    struct Entry {
        uint8_t length = 0;  // 0: the code is longer than kFastBits
        uint8_t symbol = 0;
    };
    std::array<Entry, 1 << kFastBits> fast{};
    std::array<int32_t, 17> maxCode{};  // -1 for a length without codes
    std::array<int32_t, 17> minCode{};
    std::array<int32_t, 17> firstValue{};
    std::array<uint8_t, kMaxHuffmanValues + 1> values{};
    int valueCount = 0;
};

// Decodes the coded data of one block, from just after its header to the
// marker that ends it, appending the integers to out[count..capacity).
// `marker` is that marker and `in` is left after it. The bits are unstuffed
// into `scratch` first. A code that the marker cuts is the encoder's
// padding, dropped.
bool decodeBlock(ByteReader& in, const HuffmanDecoder& table, int16_t* out, size_t capacity, size_t& count,
                 uint16_t& marker, std::vector<uint8_t>& scratch, std::string& error);

}  // namespace talvik::io::wsq
