#include "imageio/deflate_huffman.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace talvik::io::detail {

namespace {

constexpr int kLiterals = 257;  // the bytes and the end of a block
constexpr int kEndOfBlock = 256;
constexpr int kMaxCodeLength = 15;
constexpr int kCodeLengthSymbols = 19;
constexpr int kMaxCodeLengthLength = 7;
// The order in which a dynamic block's header lists the code lengths of
// the code-length alphabet (RFC 1951, 3.2.7).
constexpr std::array<uint8_t, kCodeLengthSymbols> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
// A block of rows shares one code: 64 rows at least, as many as make 32 KiB
// for narrow images, so that the header's hundred bytes stay a small part.
constexpr int kBlockRows = 64;
constexpr size_t kMinBlockBytes = 32768;
constexpr size_t kMaxStoredBytes = 65535;

// Bits go out least significant first, as deflate packs them. Whole bytes
// are stored eight at a time, so that at most 7 bits wait between calls and
// three codes of up to 15 bits fit before the next flush.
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
void canonicalCodes(const uint8_t* lengths, int symbols, uint16_t* codes) {
    std::array<int, kMaxCodeLength + 1> perLength{};
    for (int s = 0; s < symbols; ++s) ++perLength[lengths[s]];
    perLength[0] = 0;
    std::array<uint32_t, kMaxCodeLength + 2> next{};
    uint32_t code = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
        code = (code + static_cast<uint32_t>(perLength[length - 1])) << 1;
        next[length] = code;
    }
    for (int s = 0; s < symbols; ++s) {
        const int length = lengths[s];
        if (length == 0) {
            codes[s] = 0;
            continue;
        }
        uint32_t value = next[length]++;
        uint32_t reversed = 0;
        for (int bit = 0; bit < length; ++bit) {
            reversed = (reversed << 1) | (value & 1u);
            value >>= 1;
        }
        codes[s] = static_cast<uint16_t>(reversed);
    }
}

// The code lengths of the literal code, as the header lists them: run
// lengths coded with 16 (repeat the last 3 to 6 times), 17 (3 to 10 zeros)
// and 18 (11 to 138 zeros). Each entry: the symbol, its extra bits' value.
struct LengthToken {
    uint8_t symbol;
    uint8_t extra;
};

int runLengthTokens(const uint8_t* lengths, int count, LengthToken* tokens) {
    int n = 0;
    for (int i = 0; i < count;) {
        const uint8_t value = lengths[i];
        int run = 1;
        while (i + run < count && lengths[i + run] == value) ++run;
        i += run;
        if (value == 0) {
            while (run >= 11) {
                const int take = std::min(run, 138);
                tokens[n++] = {18, static_cast<uint8_t>(take - 11)};
                run -= take;
            }
            if (run >= 3) {
                tokens[n++] = {17, static_cast<uint8_t>(run - 3)};
                run = 0;
            }
        } else {
            tokens[n++] = {value, 0};
            --run;
            while (run >= 3) {
                const int take = std::min(run, 6);
                tokens[n++] = {16, static_cast<uint8_t>(take - 3)};
                run -= take;
            }
        }
        while (run-- > 0) tokens[n++] = {value, 0};
    }
    return n;
}

int extraBits(uint8_t symbol) { return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0; }

// The dynamic block's header for these literal code lengths (one distance
// code, unused); its length in bits when writer is null.
uint64_t dynamicHeader(const uint8_t* literalLengths, bool final, BitWriter* writer) {
    std::array<uint8_t, kLiterals + 1> all{};
    std::copy(literalLengths, literalLengths + kLiterals, all.begin());
    all[kLiterals] = 0;  // the single distance code, of no bits: no matches
    std::array<LengthToken, kLiterals + 1> tokens;
    const int tokenCount = runLengthTokens(all.data(), kLiterals + 1, tokens.data());
    std::array<uint32_t, kCodeLengthSymbols> counts{};
    for (int t = 0; t < tokenCount; ++t) ++counts[tokens[t].symbol];
    std::array<uint8_t, kCodeLengthSymbols> lengths{};
    limitedCodeLengths(counts.data(), kCodeLengthSymbols, kMaxCodeLengthLength, lengths.data());
    int listed = kCodeLengthSymbols;
    while (listed > 4 && lengths[kCodeLengthOrder[listed - 1]] == 0) --listed;

    uint64_t bits = 3 + 5 + 5 + 4 + 3 * static_cast<uint64_t>(listed);
    for (int t = 0; t < tokenCount; ++t) bits += lengths[tokens[t].symbol] + extraBits(tokens[t].symbol);
    if (writer == nullptr) return bits;

    std::array<uint16_t, kCodeLengthSymbols> codes{};
    canonicalCodes(lengths.data(), kCodeLengthSymbols, codes.data());
    writer->put((final ? 1u : 0u) | (2u << 1), 3);  // BFINAL, BTYPE 2: dynamic codes
    writer->put(0, 5);                                // HLIT: 257 literal codes
    writer->put(0, 5);                                // HDIST: one distance code
    writer->put(static_cast<uint32_t>(listed - 4), 4);
    writer->flush();
    for (int i = 0; i < listed; ++i) {
        writer->put(lengths[kCodeLengthOrder[i]], 3);
        writer->flush();
    }
    for (int t = 0; t < tokenCount; ++t) {
        const LengthToken token = tokens[t];
        writer->put(codes[token.symbol], lengths[token.symbol]);
        writer->put(token.extra, extraBits(token.symbol));
        writer->flush();
    }
    return bits;
}

void storedBlocks(const uint8_t* data, size_t size, bool final, BitWriter& writer) {
    do {
        const size_t take = std::min(size, kMaxStoredBytes);
        size -= take;
        writer.put((final && size == 0) ? 1u : 0u, 3);  // BFINAL, BTYPE 0: stored
        uint8_t* out = writer.finishBytes();
        const auto length = static_cast<uint16_t>(take);
        const auto inverse = static_cast<uint16_t>(~length);
        out[0] = static_cast<uint8_t>(length);
        out[1] = static_cast<uint8_t>(length >> 8);
        out[2] = static_cast<uint8_t>(inverse);
        out[3] = static_cast<uint8_t>(inverse >> 8);
        if (take > 0) std::memcpy(out + 4, data, take);
        writer.moveTo(out + 4 + take);
        data += take;
    } while (size > 0);
}

void huffmanBlock(const uint8_t* data, size_t size, const uint8_t* lengths, bool final,
                  BitWriter& writer) {
    std::array<uint16_t, kLiterals> codes{};
    canonicalCodes(lengths, kLiterals, codes.data());
    // Each byte's code and its length in one entry: one load a byte.
    std::array<uint32_t, 256> entries;
    for (int s = 0; s < 256; ++s) entries[s] = codes[s] | (uint32_t{lengths[s]} << 16);
    dynamicHeader(lengths, final, &writer);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t a = entries[data[i]];
        const uint32_t b = entries[data[i + 1]];
        const uint32_t c = entries[data[i + 2]];
        writer.put(a & 0xffff, static_cast<int>(a >> 16));
        writer.put(b & 0xffff, static_cast<int>(b >> 16));
        writer.put(c & 0xffff, static_cast<int>(c >> 16));
        writer.flush();
    }
    for (; i < size; ++i) {
        const uint32_t a = entries[data[i]];
        writer.put(a & 0xffff, static_cast<int>(a >> 16));
        writer.flush();
    }
    writer.put(codes[kEndOfBlock], lengths[kEndOfBlock]);
    writer.flush();
}

// zlib's run-length matching for the blocks that are mostly runs, as raw
// deflate blocks ending on a byte's edge (a sync flush), each block started
// afresh.
struct RunCoder {
    z_stream stream{};
    bool open = false;
    void start() {
        if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) throw std::bad_alloc();
        open = true;
    }
    size_t compress(const uint8_t* data, size_t size, uint8_t* out, size_t room) {
        deflateReset(&stream);
        stream.next_in = const_cast<Bytef*>(data);
        stream.avail_in = static_cast<uInt>(size);
        stream.next_out = out;
        stream.avail_out = static_cast<uInt>(room);
        if (deflate(&stream, Z_SYNC_FLUSH) != Z_OK || stream.avail_in != 0) throw std::bad_alloc();
        return room - stream.avail_out;
    }
    ~RunCoder() {
        if (open) deflateEnd(&stream);
    }
};

}  // namespace

void limitedCodeLengths(const uint32_t* counts, int symbols, int maxLength, uint8_t* lengths) {
    std::fill(lengths, lengths + symbols, uint8_t{0});
    // The symbols that occur, rarest first (ties by symbol, for the same
    // code on every machine).
    std::array<int, 320> leaves;
    int used = 0;
    for (int s = 0; s < symbols; ++s)
        if (counts[s] != 0) leaves[used++] = s;
    if (used < 2) {
        // One symbol or none: two codes of one bit, so that the code is
        // complete.
        int given = 0;
        if (used == 1) lengths[leaves[0]] = 1, ++given;
        for (int s = 0; s < symbols && given < 2; ++s)
            if (lengths[s] == 0) lengths[s] = 1, ++given;
        return;
    }
    std::stable_sort(leaves.begin(), leaves.begin() + used,
                     [&](int a, int b) { return counts[a] < counts[b]; });

    // Huffman's tree by two queues, the leaves and the inner nodes, both in
    // order of weight; nodes 0 ... used - 1 are the leaves.
    std::array<uint64_t, 640> weight;
    std::array<int, 640> parent;
    for (int i = 0; i < used; ++i) weight[i] = counts[leaves[i]];
    int nextLeaf = 0;
    int nextInner = used;
    int made = used;
    auto take = [&]() {
        if (nextLeaf < used && (nextInner >= made || weight[nextLeaf] <= weight[nextInner]))
            return nextLeaf++;
        return nextInner++;
    };
    while (made < 2 * used - 1) {
        const int a = take();
        const int b = take();
        weight[made] = weight[a] + weight[b];
        parent[a] = made;
        parent[b] = made;
        ++made;
    }
    std::array<int, 640> depth;
    depth[made - 1] = 0;
    for (int node = made - 2; node >= 0; --node) depth[node] = depth[parent[node]] + 1;

    // Lengths capped at maxLength, which leaves the code oversubscribed: its
    // Kraft sum, in units of 2^-maxLength, above 2^maxLength. Each step takes
    // a leaf off the deepest level and hangs it beside the deepest leaf
    // above that level, one level down: the sum falls by one unit, the
    // leaves stay as many.
    std::array<int, kMaxCodeLength + 2> perLength{};
    for (int i = 0; i < used; ++i) ++perLength[std::min(depth[i], maxLength)];
    uint64_t kraft = 0;
    for (int length = 1; length <= maxLength; ++length)
        kraft += static_cast<uint64_t>(perLength[length]) << (maxLength - length);
    const uint64_t complete = uint64_t{1} << maxLength;
    while (kraft > complete) {
        --perLength[maxLength];
        int bits = maxLength - 1;
        while (perLength[bits] == 0) --bits;
        --perLength[bits];
        perLength[bits + 1] += 2;
        --kraft;
    }
    // The rarest symbols get the longest codes.
    int leaf = 0;
    for (int length = maxLength; length >= 1; --length)
        for (int k = 0; k < perLength[length]; ++k) lengths[leaves[leaf++]] = static_cast<uint8_t>(length);
}

void deflateRowsHuffman(const uint8_t* pixels, int width, int height, int channels,
                        size_t stride, bool subFilter, std::vector<uint8_t>& out) {
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
    const size_t lineBytes = rowBytes + 1;  // the filter byte first
    const int blockRows = static_cast<int>(std::max<size_t>(
        kBlockRows, (kMinBlockBytes + lineBytes - 1) / lineBytes));
    const size_t largestBlock = lineBytes * static_cast<size_t>(std::min(blockRows, height));
    std::vector<uint8_t> block(largestBlock);
    RunCoder runs;

    const size_t start = out.size();
    out.resize(start + 2);
    out[start] = 0x78;  // deflate, 32 KiB window
    out[start + 1] = 0x01;  // fastest, no dictionary; 0x7801 is a multiple of 31
    // The blocks follow each other bit by bit; the writer keeps the bits of
    // a partial byte while out grows.
    BitWriter writer(out.data() + start + 2);
    uLong adler = adler32(0L, Z_NULL, 0);
    for (int y0 = 0; y0 < height; y0 += blockRows) {
        const int rows = std::min(blockRows, height - y0);
        const size_t size = lineBytes * static_cast<size_t>(rows);
        // Two tallies, for bytes at even and odd places, so that runs of one
        // value do not wait on their own count.
        std::array<uint32_t, 2 * kLiterals> tallies{};
        uint8_t* line = block.data();
        for (int y = y0; y < y0 + rows; ++y, line += lineBytes) {
            const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
            line[0] = subFilter ? 1 : 0;
            if (subFilter) {
                const size_t lead = std::min(rowBytes, static_cast<size_t>(channels));
                std::memcpy(line + 1, row, lead);
                for (size_t x = lead; x < rowBytes; ++x)
                    line[1 + x] = static_cast<uint8_t>(row[x] - row[x - channels]);
            } else {
                std::memcpy(line + 1, row, rowBytes);
            }
            size_t x = 0;
            for (; x + 2 <= lineBytes; x += 2) {
                ++tallies[line[x]];
                ++tallies[kLiterals + line[x + 1]];
            }
            if (x < lineBytes) ++tallies[line[x]];
        }
        std::array<uint32_t, kLiterals> counts{};
        for (int s = 0; s < 256; ++s) counts[s] = tallies[s] + tallies[kLiterals + s];
        counts[kEndOfBlock] = 1;
        adler = adler32(adler, block.data(), static_cast<uInt>(size));

        std::array<uint8_t, kLiterals> lengths{};
        limitedCodeLengths(counts.data(), kLiterals, kMaxCodeLength, lengths.data());
        uint64_t huffmanBits = dynamicHeader(lengths.data(), false, nullptr);
        for (int s = 0; s < kLiterals; ++s) huffmanBits += uint64_t{counts[s]} * lengths[s];
        const size_t storedCount = (size + kMaxStoredBytes - 1) / kMaxStoredBytes;
        const uint64_t storedBits = 8 * (uint64_t{size} + 5 * storedCount) + 8;
        const bool final = y0 + rows >= height;
        const uint32_t commonest = *std::max_element(counts.begin(), counts.begin() + 256);

        if (commonest > size / 3) {
            // Flat or drawn rows (a thresholded print, a blank margin): no
            // code spends less than a bit on a byte, runs of one value cost
            // a few bits each, so this block goes to zlib's run-length
            // matching, as a whole number of bytes after an empty stored
            // block that brings the stream to a byte's edge.
            if (!runs.open) runs.start();
            const size_t held = static_cast<size_t>(writer.position() - out.data());
            out.resize(held + 32 + deflateBound(&runs.stream, static_cast<uLong>(size)));
            writer.moveTo(out.data() + held);
            storedBlocks(nullptr, 0, false, writer);
            const size_t at = static_cast<size_t>(writer.finishBytes() - out.data());
            const size_t written = runs.compress(block.data(), size, out.data() + at, out.size() - at);
            writer.moveTo(out.data() + at + written);
            if (final) writer.put(1u | (1u << 1), 3 + 7);  // an empty final block, fixed codes
            continue;
        }

        // Room for either form, the bits still held and the padding.
        const size_t at = static_cast<size_t>(writer.position() - out.data());
        out.resize(at + size + 5 * storedCount + 400);
        writer.moveTo(out.data() + at);
        if (huffmanBits < storedBits)
            huffmanBlock(block.data(), size, lengths.data(), final, writer);
        else
            storedBlocks(block.data(), size, final, writer);
    }
    const size_t at = static_cast<size_t>(writer.finishBytes() - out.data());
    out.resize(at + 4);
    out[at] = static_cast<uint8_t>(adler >> 24);
    out[at + 1] = static_cast<uint8_t>(adler >> 16);
    out[at + 2] = static_cast<uint8_t>(adler >> 8);
    out[at + 3] = static_cast<uint8_t>(adler);
}

}  // namespace talvik::io::detail
