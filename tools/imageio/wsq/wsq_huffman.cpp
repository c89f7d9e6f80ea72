/*
 * Builds canonical Huffman lookup tables and uses them to expand one block of coded data into
 * 16-bit integers. A decoder must have been built successfully before decodeBlock reads its
 * tables. The block is first copied without its stuffed bytes, up to the marker, then read as a
 * string of bits: a 10-bit lookup resolves short codes and a search by length the longer ones. The
 * caller's count runs on from its value at entry, so successive blocks can fill one array.
 */
#include "imageio/wsq/wsq_huffman.h"

#include <algorithm>
#include <cstring>

namespace talvik::io::wsq {

bool HuffmanDecoder::build(const HuffmanTableData& table, std::string& error) {
    if (!table.defined || table.valueCount == 0) {
        error = "bad WSQ Huffman table";
        return false;
    }
    valueCount = table.valueCount;
    values = table.values;
    // Prefixes are never negative, so -1 makes the comparison with maxCode fail for a length
    // without codes.
    maxCode.fill(-1);
    minCode.fill(0);
    firstValue.fill(0);
    int32_t code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        const int count = table.counts[length - 1];
        if (count > 0) {
            // At most 2^length codes fit in a length: three codes of length 1 fail, as 0 + 3 > 2.
            if (code + count > (int32_t{1} << length)) {
                error = "bad WSQ Huffman table";
                return false;
            }
            // With two codes of length 2 and one of length 3, length 2 gets codes 0 and 1 and
            // values from index 0. The next code, 2, is then doubled, so length 3 starts at code 4
            // and index 2.
            firstValue[length] = index;
            minCode[length] = code;
            maxCode[length] = code + count - 1;
            code += count;
            index += count;
        }
        code <<= 1;
    }
    // Each short pattern decoded as the canonical search would decode it:
    // the first length whose code is not above that length's last code.
    for (uint32_t pattern = 0; pattern < fast.size(); ++pattern) {
        fast[pattern] = Entry{};
        for (int length = 1; length <= kFastBits; ++length) {
            // In the example above, each pattern starting with 100 has prefix 4 at length 3 and
            // takes the value at 2 + 4 - 4 = 2. Testing the last code is enough: a prefix below
            // minCode would have matched at a shorter length.
            const int32_t prefix = static_cast<int32_t>(pattern >> (kFastBits - length));
            if (prefix <= maxCode[length]) {
                fast[pattern] = Entry{static_cast<uint8_t>(length),
                                      values[firstValue[length] + prefix - minCode[length]]};
                break;
            }
        }
    }
    return true;
}

namespace {

// The unstuffed bytes, with three zero bytes after them so that 16 bits can
// be taken from any bit before the end.
class Bits {
public:
    Bits(const uint8_t* data, size_t bytes) : data_(data), total_(bytes * 8) {}
    size_t left() const { return total_ - at_; }
    uint32_t peek16() const {
        const uint8_t* p = data_ + (at_ >> 3);
        // Up to 7 bits of the first byte may be used already, and 7 + 16 bits fit in the window's
        // 24. At bit 13 the window starts at byte 1 and the shift is 8 - 5 = 3.
        const uint32_t window = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        return (window >> (8 - (at_ & 7))) & 0xFFFF;
    }
    // Callers compare with left() first, since moving past total_ would make that unsigned
    // difference wrap to a huge number.
    void skip(int bits) { at_ += static_cast<size_t>(bits); }

private:
    const uint8_t* data_;
    size_t total_;
    size_t at_ = 0;
};

// Copies the coded bytes up to the first marker, each 0xFF 0x00 as 0xFF.
bool unstuff(ByteReader& in, std::vector<uint8_t>& scratch, uint16_t& marker, std::string& error) {
    const uint8_t* p = in.position();
    const uint8_t* const end = p + in.remaining();
    scratch.clear();
    for (;;) {
        const uint8_t* ff = static_cast<const uint8_t*>(std::memchr(p, 0xFF, static_cast<size_t>(end - p)));
        // A 0xFF in the last position counts as truncated too, because the byte after it decides
        // between data and marker.
        if (ff == nullptr || ff + 1 >= end) {
            error = "truncated WSQ data";
            return false;
        }
        // The 0xFF is copied along, being data if 0x00 follows: 12 FF 00 34 FF A6 becomes 12 FF 34
        // with marker 0xFFA6.
        scratch.insert(scratch.end(), p, ff + 1);
        if (ff[1] != 0) {
            scratch.pop_back();  // the marker's 0xFF
            marker = static_cast<uint16_t>(0xFF00 | ff[1]);
            in.skip(static_cast<size_t>(ff + 2 - in.position()));
            break;
        }
        p = ff + 2;
    }
    scratch.insert(scratch.end(), 3, 0);
    return true;
}

const char* const kPastSubbands = "WSQ coefficients run past the last subband";

}  // namespace

bool decodeBlock(ByteReader& in, const HuffmanDecoder& table, int16_t* out, size_t capacity, size_t& count,
                 uint16_t& marker, std::vector<uint8_t>& scratch, std::string& error) {
    if (!unstuff(in, scratch, marker, error)) return false;
    Bits bits(scratch.data(), scratch.size() - 3);
    while (bits.left() > 0) {
        const uint32_t peek = bits.peek16();
        int length = 0;
        uint8_t symbol = 0;
        const HuffmanDecoder::Entry entry = table.fast[peek >> (16 - HuffmanDecoder::kFastBits)];
        if (entry.length != 0) {
            length = entry.length;
            symbol = entry.symbol;
        } else {
            for (int l = HuffmanDecoder::kFastBits + 1; l <= 16; ++l) {
                const int32_t prefix = static_cast<int32_t>(peek >> (16 - l));
                if (prefix <= table.maxCode[l]) {
                    length = l;
                    symbol = table.values[table.firstValue[l] + prefix - table.minCode[l]];
                    break;
                }
            }
            if (length == 0) {
                // With fewer than 16 bits left, the peek was filled up with zeros, so a failed
                // search is taken as padding and ends the block normally.
                if (bits.left() >= 16) {
                    error = "bad WSQ Huffman code";
                    return false;
                }
                break;
            }
        }
        // Padding before the marker: the code would need bits past it.
        if (static_cast<size_t>(length) > bits.left()) break;
        bits.skip(length);

        size_t run = 0;
        int32_t value = 0;
        if (symbol >= 1 && symbol <= 100) {
            run = symbol;
        } else if (symbol >= 107 && symbol <= 254) {
            // Symbols 107 to 254 stand for the values -73 to 74.
            value = static_cast<int32_t>(symbol) - 180;
            run = 0;
        } else if (symbol >= 101 && symbol <= 106) {
            const int extra = symbol == 101 || symbol == 102 || symbol == 105 ? 8 : 16;
            if (bits.left() < static_cast<size_t>(extra)) {
                error = "truncated WSQ data";
                return false;
            }
            // The next bit is the highest of the 16, so an 8-bit escape is the upper byte. A raw
            // 200 gives 200 zeros for symbol 105 and the value -200 for symbol 102.
            const uint32_t raw = bits.peek16() >> (16 - extra);
            bits.skip(extra);
            if (symbol == 105 || symbol == 106) {
                run = raw;
            } else {
                value =
                    symbol == 101 || symbol == 103 ? static_cast<int32_t>(raw) : -static_cast<int32_t>(raw);
            }
        } else {
            error = "bad WSQ Huffman symbol";
            return false;
        }
        if (symbol >= 107 || (symbol >= 101 && symbol <= 104)) {
            if (count >= capacity) {
                error = kPastSubbands;
                return false;
            }
            // A 16-bit escape beyond the range of the integers wraps, as the
            // format's 16-bit integers do.
            out[count++] = static_cast<int16_t>(value);
        } else {
            // Comparing with the room left avoids overflow in a sum, but needs count to be no more
            // than capacity on entry.
            if (run > capacity - count) {
                error = kPastSubbands;
                return false;
            }
            std::fill_n(out + count, run, int16_t{0});
            count += run;
        }
    }
    return true;
}

}  // namespace talvik::io::wsq
