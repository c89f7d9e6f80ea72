#include "imageio/deflate_bits.h"

#include <algorithm>
#include <array>

namespace talvik::io::detail {

namespace {

constexpr int kCodeLengthSymbols = 19;
constexpr int kMaxCodeLengthLength = 7;
// The order in which a dynamic block's header lists the code lengths of
// the code-length alphabet (RFC 1951, 3.2.7).
constexpr std::array<uint8_t, kCodeLengthSymbols> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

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

}  // namespace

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

uint64_t dynamicHeader(const uint8_t* literalLengths, int literalCount,
                       const uint8_t* distanceLengths, int distanceCount, bool final,
                       BitWriter* writer) {
    // The two lists of lengths make one sequence, which the runs may cross.
    std::array<uint8_t, kLiteralSymbols + kDistanceSymbols> all{};
    std::copy(literalLengths, literalLengths + literalCount, all.begin());
    std::copy(distanceLengths, distanceLengths + distanceCount, all.begin() + literalCount);
    std::array<LengthToken, kLiteralSymbols + kDistanceSymbols> tokens;
    const int tokenCount = runLengthTokens(all.data(), literalCount + distanceCount, tokens.data());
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
    writer->put(static_cast<uint32_t>(literalCount - 257), 5);   // HLIT
    writer->put(static_cast<uint32_t>(distanceCount - 1), 5);    // HDIST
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

}  // namespace talvik::io::detail
