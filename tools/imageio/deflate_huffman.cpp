#include "imageio/deflate_huffman.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "imageio/checksums.h"

namespace talvik::io::detail {

namespace {

constexpr int kLiterals = 257;  // the bytes and the end of a block
// One distance code, of no bits: these blocks hold no matches.
constexpr uint8_t kNoDistances[1] = {0};
// A block of rows shares one code: 64 rows at least, as many as make 32 KiB
// for narrow images, so that the header's hundred bytes stay a small part.
constexpr int kBlockRows = 64;
constexpr size_t kMinBlockBytes = 32768;

void huffmanBlock(const uint8_t* data, size_t size, const uint8_t* lengths, bool final,
                  BitWriter& writer) {
    std::array<uint16_t, kLiterals> codes{};
    canonicalCodes(lengths, kLiterals, codes.data());
    // Each byte's code and its length in one entry: one load a byte.
    std::array<uint32_t, 256> entries;
    for (int s = 0; s < 256; ++s) entries[s] = codes[s] | (uint32_t{lengths[s]} << 16);
    dynamicHeader(lengths, kLiterals, kNoDistances, 1, final, &writer);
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
    uint32_t adler = 1;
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
        adler = adler32Of(adler, block.data(), size);

        std::array<uint8_t, kLiterals> lengths{};
        limitedCodeLengths(counts.data(), kLiterals, kMaxCodeLength, lengths.data());
        uint64_t huffmanBits = dynamicHeader(lengths.data(), kLiterals, kNoDistances, 1, false, nullptr);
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
