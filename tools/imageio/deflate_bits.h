// The pieces of a deflate stream (RFC 1951) that the project's own coders
// share: the bit writer, canonical and length-limited Huffman codes, the
// header of a block with dynamic codes, and stored blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace talvik::io::detail {

constexpr int kMaxCodeLength = 15;
constexpr int kEndOfBlock = 256;
// The literal/length and distance alphabets a block's codes may cover.
constexpr int kLiteralSymbols = 286;
constexpr int kDistanceSymbols = 30;
constexpr size_t kMaxStoredBytes = 65535;

// Bits go out least significant first, as deflate packs them. Whole bytes
// are stored eight at a time, so that at most 7 bits wait between calls and
// 57 bits fit before the next flush.
class BitWriter {
public:
    explicit BitWriter(uint8_t* out) : out_(out) {}
    void put(uint32_t bits, int count) {
        buffer_ |= static_cast<uint64_t>(bits) << count_;
        count_ += count;
    }
    // Needs 8 bytes of room at the position.
    void flush() {
        uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(buffer_ >> (8 * i));
        std::memcpy(out_, bytes, 8);
        const int whole = count_ >> 3;
        out_ += whole;
        buffer_ = whole == 8 ? 0 : buffer_ >> (8 * whole);
        count_ &= 7;
    }
    // Pads to a whole byte and writes out what is held.
    uint8_t* finishBytes() {
        flush();
        if (count_ > 0) {
            *out_++ = static_cast<uint8_t>(buffer_);
            buffer_ = 0;
            count_ = 0;
        }
        return out_;
    }
    uint8_t* position() const { return out_; }
    void moveTo(uint8_t* out) { out_ = out; }

private:
    uint8_t* out_;
    uint64_t buffer_ = 0;
    int count_ = 0;
};

// Codes of given lengths, canonical (RFC 1951, 3.2.2), bit-reversed so that
// they go out least significant bit first.
void canonicalCodes(const uint8_t* lengths, int symbols, uint16_t* codes);

// The code lengths of an optimal prefix code for these symbol counts, none
// longer than maxLength (counts.size() <= 2^maxLength, symbols <= 320).
// Symbols with count 0 get length 0; if fewer than two symbols occur, the
// first one or two symbols get length 1 so that the code is complete, as
// inflaters want.
void limitedCodeLengths(const uint32_t* counts, int symbols, int maxLength, uint8_t* lengths);

// The header of a block with dynamic codes: literalCount (257 ... 286)
// literal/length code lengths, distanceCount (1 ... 30) distance code
// lengths. Writes it when writer is not null; returns its length in bits.
uint64_t dynamicHeader(const uint8_t* literalLengths, int literalCount,
                       const uint8_t* distanceLengths, int distanceCount, bool final,
                       BitWriter* writer);

// The bytes as stored blocks of at most 65535 bytes each (one empty block
// for size 0), the first starting on the writer's next byte edge.
void storedBlocks(const uint8_t* data, size_t size, bool final, BitWriter& writer);

}  // namespace talvik::io::detail
