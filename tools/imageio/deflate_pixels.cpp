#include "imageio/deflate_pixels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <exception>
#include <thread>
#include <vector>

#include "imageio/checksums.h"
#include "imageio/deflate_bits.h"

namespace talvik::io::detail {

namespace {

constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 258;
constexpr size_t kWindow = 32768;
// Each block gets codes of its own; its header costs about a hundred bytes.
constexpr size_t kBlockBytes = size_t{1} << 17;
// Bands of about 1 MiB are coded apart, on threads of their own when there
// are any: fifteen for a 2000 x 2500 picture, each 0.1 % larger than one
// band would be.
constexpr size_t kBandBytes = size_t{1} << 20;
constexpr int kColourBits = 12;
constexpr int kPairBits = 16;
constexpr uint32_t kMatchFlag = 0x80000000u;

// The length symbols (RFC 1951, 3.2.5): symbol 257 + s covers lengths from
// kLengthBase[s], with kLengthExtra[s] extra bits.
constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,
                                                  15, 17, 19, 23, 27, 31, 35, 43,  51,  59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

struct LengthTable {
    std::array<uint8_t, kMaxMatch + 1> symbol{};
    LengthTable() {
        for (int s = 0; s < 29; ++s) {
            const int last = s + 1 < 29 ? kLengthBase[s + 1] - 1 : 258;
            for (int length = kLengthBase[s]; length <= last && length <= 258; ++length)
                symbol[length] = static_cast<uint8_t>(s);
        }
        symbol[258] = 28;  // 258 has a symbol of its own, not 227 + 31
    }
};
const LengthTable kLengths;

// Distance symbol s >= 4 covers (2 + (s & 1)) << (s / 2 - 1) + 1 onwards,
// with s / 2 - 1 extra bits; 0 ... 3 are the distances 1 ... 4.
int distanceSymbol(uint32_t distance) {
    if (distance <= 4) return static_cast<int>(distance - 1);
    const int top = std::bit_width(distance - 1) - 1;
    return 2 * top + static_cast<int>(((distance - 1) >> (top - 1)) & 1u);
}
int distanceExtraBits(int symbol) { return symbol < 4 ? 0 : symbol / 2 - 1; }
uint32_t distanceBase(int symbol) {
    if (symbol < 4) return static_cast<uint32_t>(symbol) + 1;
    return ((2u + (static_cast<uint32_t>(symbol) & 1u)) << (symbol / 2 - 1)) + 1;
}

uint64_t load64(const uint8_t* p) {
    uint64_t value;
    std::memcpy(&value, p, 8);
    return value;
}

// How many bytes at a and b agree, up to limit.
size_t matchLength(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t length = 0;
    if constexpr (std::endian::native == std::endian::little) {
        while (length + 8 <= limit) {
            const uint64_t diff = load64(a + length) ^ load64(b + length);
            if (diff != 0) return length + static_cast<size_t>(std::countr_zero(diff) >> 3);
            length += 8;
        }
    }
    while (length < limit && a[length] == b[length]) ++length;
    return length;
}

// What a thread keeps from one picture to the next, so that a batch does
// not map fresh pages for each. The tables are cleared for every stream:
// the same picture gives the same bytes whatever came before it.
struct Scratch {
    std::vector<uint32_t> colours = std::vector<uint32_t>(size_t{1} << kColourBits);
    std::vector<uint32_t> pairs = std::vector<uint32_t>(size_t{1} << kPairBits);
    std::vector<uint32_t> tokens;
    std::vector<uint8_t> out;
};

struct BlockStats {
    std::array<uint32_t, kLiteralSymbols> literals{};
    std::array<uint32_t, kDistanceSymbols> distances{};
};

// The distance symbol of each distance, looked up.
struct DistanceTable {
    std::array<uint8_t, kWindow + 1> symbol{};
    DistanceTable() {
        for (uint32_t d = 1; d <= kWindow; ++d) symbol[d] = static_cast<uint8_t>(distanceSymbol(d));
    }
};
const DistanceTable kDistances;

void addMatch(size_t length, size_t distance, Scratch& scratch, BlockStats& stats) {
    ++stats.literals[257 + kLengths.symbol[length]];
    ++stats.distances[kDistances.symbol[distance]];
    scratch.tokens.push_back(kMatchFlag | static_cast<uint32_t>(length) << 16 |
                             static_cast<uint32_t>(distance));
}

void addLiteral(uint8_t value, Scratch& scratch, BlockStats& stats) {
    ++stats.literals[value];
    scratch.tokens.push_back(value);
}

// Greedy matching from `at` until the block's bytes are covered; returns
// where the block ends. Four places are looked at for each step: the pixel
// to the left, the one above, and the last places where the same colour
// and the same two pixels began. Where all four can be read with eight
// bytes to spare, their first eight bytes are compared at once and the
// longest taken without a branch; the edges of the picture go the careful
// way.
size_t parseBlock(const uint8_t* lines, size_t size, size_t lineBytes, size_t at, Scratch& scratch,
                  BlockStats& stats) {
    const size_t end = std::min(size, at + kBlockBytes);
    scratch.tokens.clear();
    uint32_t* colours = scratch.colours.data();
    uint32_t* pairs = scratch.pairs.data();
    const size_t above = lineBytes <= kWindow ? lineBytes : 3;
    // The fast steps need the row above behind them and a longest match
    // plus eight bytes ahead.
    const size_t fastFrom = above;
    const size_t fastTo = size >= kMaxMatch + 8 ? size - kMaxMatch - 8 : 0;
    while (at < end) {
        const uint8_t* here = lines + at;
        const auto position = static_cast<uint32_t>(at);
        if (at >= fastFrom && at < fastTo) {
            const uint64_t ahead = load64(here);
            const uint32_t colourSlot = ((static_cast<uint32_t>(ahead) & 0xffffffu) * 2654435761u) >> (32 - kColourBits);
            const auto pairSlot = static_cast<uint32_t>(((ahead & 0xffffffffffffull) * 0x9E3779B97F4A7C15ull) >> (64 - kPairBits));
            // Stored positions wrap at 2^32 and may be stale; one out of
            // reach is replaced by the pixel to the left. A match is only
            // taken where the bytes agree.
            size_t byColour = static_cast<uint32_t>(position - colours[colourSlot]);
            size_t byPair = static_cast<uint32_t>(position - pairs[pairSlot]);
            const size_t reach = std::min(at, kWindow);
            byColour = byColour - 1 < reach ? byColour : 3;
            byPair = byPair - 1 < reach ? byPair : 3;
            colours[colourSlot] = position;
            pairs[pairSlot] = position;
            auto agree = [&](size_t distance) {
                return static_cast<size_t>(std::countr_zero(ahead ^ load64(here - distance)) >> 3);
            };
            size_t best = agree(3);
            size_t bestDistance = 3;
            const size_t lengths[3] = {agree(above), agree(byPair), agree(byColour)};
            const size_t distances[3] = {above, byPair, byColour};
            for (int k = 0; k < 3; ++k) {
                const bool longer = lengths[k] > best;
                best = longer ? lengths[k] : best;
                bestDistance = longer ? distances[k] : bestDistance;
            }
            if (best == 8) best = 8 + matchLength(here + 8 - bestDistance, here + 8, kMaxMatch - 8);
            if (best >= kMinMatch) {
                addMatch(best, bestDistance, scratch, stats);
                at += best;
            } else {
                // No match: the pixel's three bytes as literals.
                for (int k = 0; k < 3; ++k) addLiteral(here[k], scratch, stats);
                at += 3;
            }
            continue;
        }
        const size_t room = size - at;
        if (room < kMinMatch) {
            for (; at < size; ++at) addLiteral(lines[at], scratch, stats);
            break;
        }
        const size_t limit = std::min(room, kMaxMatch);
        size_t best = 0;
        size_t bestDistance = 0;
        auto consider = [&](size_t distance) {
            if (distance == 0 || distance > at || distance > kWindow) return;
            const size_t length = matchLength(here - distance, here, limit);
            if (length > best) {
                best = length;
                bestDistance = distance;
            }
        };
        consider(3);
        consider(above);
        const uint32_t colour = uint32_t{here[0]} | uint32_t{here[1]} << 8 | uint32_t{here[2]} << 16;
        const uint32_t colourSlot = (colour * 2654435761u) >> (32 - kColourBits);
        consider(static_cast<uint32_t>(position - colours[colourSlot]));
        colours[colourSlot] = position;
        if (room >= 8) {
            const uint64_t pair = load64(here) & 0xffffffffffffull;
            const auto pairSlot = static_cast<uint32_t>((pair * 0x9E3779B97F4A7C15ull) >> (64 - kPairBits));
            consider(static_cast<uint32_t>(position - pairs[pairSlot]));
            pairs[pairSlot] = position;
        }
        if (best >= kMinMatch) {
            addMatch(best, bestDistance, scratch, stats);
            at += best;
            continue;
        }
        for (int k = 0; k < 3; ++k) addLiteral(here[k], scratch, stats);
        at += 3;
    }
    return std::min(at, size);
}

void writeTokens(const std::vector<uint32_t>& tokens, const uint8_t* literalLengths,
                 const uint8_t* distanceLengths, BitWriter& writer) {
    std::array<uint16_t, kLiteralSymbols> literalCodes{};
    std::array<uint16_t, kDistanceSymbols> distanceCodes{};
    canonicalCodes(literalLengths, kLiteralSymbols, literalCodes.data());
    canonicalCodes(distanceLengths, kDistanceSymbols, distanceCodes.data());
    // Each length's code with its extra bits, in one entry; the same for
    // each distance symbol, whose extra bits are added per match.
    std::array<uint32_t, kMaxMatch + 1> lengthBits{};
    std::array<uint8_t, kMaxMatch + 1> lengthCount{};
    for (size_t length = kMinMatch; length <= kMaxMatch; ++length) {
        const int s = kLengths.symbol[length];
        const int codeLength = literalLengths[257 + s];
        lengthBits[length] = literalCodes[257 + s] |
                             (static_cast<uint32_t>(length - kLengthBase[s]) << codeLength);
        lengthCount[length] = static_cast<uint8_t>(codeLength + kLengthExtra[s]);
    }
    std::array<uint32_t, kDistanceSymbols> distanceBases{};
    std::array<uint8_t, kDistanceSymbols> distanceShift{};
    std::array<uint8_t, kDistanceSymbols> distanceCount{};
    for (int s = 0; s < kDistanceSymbols; ++s) {
        distanceBases[s] = distanceBase(s);
        distanceShift[s] = distanceLengths[s];
        distanceCount[s] = static_cast<uint8_t>(distanceLengths[s] + distanceExtraBits(s));
    }
    for (const uint32_t token : tokens) {
        if ((token & kMatchFlag) == 0) {
            writer.put(literalCodes[token], literalLengths[token]);
        } else {
            const uint32_t length = (token >> 16) & 0x1ffu;
            const uint32_t distance = token & 0xffffu;
            const int s = kDistances.symbol[distance];
            writer.put(lengthBits[length], lengthCount[length]);
            writer.put(distanceCodes[s] | ((distance - distanceBases[s]) << distanceShift[s]),
                       distanceCount[s]);
        }
        writer.flush();
    }
    writer.put(literalCodes[kEndOfBlock], literalLengths[kEndOfBlock]);
    writer.flush();
}

// The deflate blocks of one band of rows, on their own: matches reach back
// into the band alone, so that bands can be coded at the same time. A band
// ends on a byte's edge (an empty stored block) unless it is the last,
// whose last block is the stream's final one.
void codeBand(const uint8_t* lines, size_t size, size_t lineBytes, bool last, Scratch& scratch,
              std::vector<uint8_t>& out) {
    std::fill(scratch.colours.begin(), scratch.colours.end(), 0u);
    std::fill(scratch.pairs.begin(), scratch.pairs.end(), 0u);
    scratch.tokens.reserve(kBlockBytes + kMaxMatch);
    // A block never takes more than its bytes stored, plus the headers of
    // the stored pieces, the closing empty block and the writer's slack.
    const size_t storedPieces = (kBlockBytes + kMaxMatch) / kMaxStoredBytes + 2;
    const size_t blockRoom = kBlockBytes + kMaxMatch + 5 * storedPieces + 64;
    out.clear();
    out.resize(blockRoom);
    BitWriter writer(out.data());
    size_t at = 0;
    while (at < size) {
        BlockStats stats;
        const size_t start = at;
        at = parseBlock(lines, size, lineBytes, at, scratch, stats);
        const bool final = last && at >= size;
        stats.literals[kEndOfBlock] = 1;
        std::array<uint8_t, kLiteralSymbols> literalLengths{};
        std::array<uint8_t, kDistanceSymbols> distanceLengths{};
        limitedCodeLengths(stats.literals.data(), kLiteralSymbols, kMaxCodeLength, literalLengths.data());
        limitedCodeLengths(stats.distances.data(), kDistanceSymbols, kMaxCodeLength, distanceLengths.data());
        int literalCount = kLiteralSymbols;
        while (literalCount > 257 && literalLengths[literalCount - 1] == 0) --literalCount;
        int distanceCount = kDistanceSymbols;
        while (distanceCount > 1 && distanceLengths[distanceCount - 1] == 0) --distanceCount;
        uint64_t codedBits = dynamicHeader(literalLengths.data(), literalCount, distanceLengths.data(),
                                           distanceCount, final, nullptr);
        for (int s = 0; s < kLiteralSymbols; ++s) {
            const int extra = s > 256 ? kLengthExtra[s - 257] : 0;
            codedBits += uint64_t{stats.literals[s]} * static_cast<uint64_t>(literalLengths[s] + extra);
        }
        for (int s = 0; s < kDistanceSymbols; ++s)
            codedBits += uint64_t{stats.distances[s]} *
                         static_cast<uint64_t>(distanceLengths[s] + distanceExtraBits(s));
        const size_t bytes = at - start;
        const uint64_t storedBits = 8 * (uint64_t{bytes} + 5 * ((bytes + kMaxStoredBytes - 1) / kMaxStoredBytes)) + 8;
        if (codedBits < storedBits) {
            dynamicHeader(literalLengths.data(), literalCount, distanceLengths.data(), distanceCount,
                          final, &writer);
            writeTokens(scratch.tokens, literalLengths.data(), distanceLengths.data(), writer);
        } else {
            storedBlocks(lines + start, bytes, final, writer);
        }
        if (at >= size && !last) storedBlocks(nullptr, 0, false, writer);
        // Room for the next block; the bits of a partial byte stay in the
        // writer while out moves.
        const size_t used = static_cast<size_t>(writer.position() - out.data());
        out.resize(used + blockRoom);
        writer.moveTo(out.data() + used);
    }
    out.resize(static_cast<size_t>(writer.finishBytes() - out.data()));
}

}  // namespace

bool deflatePixelLines(const uint8_t* lines, size_t size, size_t lineBytes, int threads,
                       const std::function<bool(const uint8_t*, size_t)>& sink) {
    // Bands of whole rows, by the picture's size alone, so that the stream
    // is the same whatever the number of threads.
    const size_t bandRows = std::max<size_t>(1, kBandBytes / lineBytes);
    const size_t bandBytes = bandRows * lineBytes;
    const size_t bands = (size + bandBytes - 1) / bandBytes;
    const size_t workers = std::clamp<size_t>(static_cast<size_t>(std::max(threads, 1)), 1, bands);
    // What each thread codes with, kept by the calling thread from one
    // picture to the next.
    thread_local std::vector<Scratch> kept;
    thread_local std::vector<std::vector<uint8_t>> keptOutputs;
    // The helper threads see the caller's buffers through these (a
    // thread_local's name means each thread's own).
    std::vector<Scratch>& scratches = kept;
    std::vector<std::vector<uint8_t>>& outputs = keptOutputs;
    if (scratches.size() < workers) scratches.resize(workers);
    const size_t held = workers == 1 ? 1 : bands;
    if (outputs.size() < held) outputs.resize(held);

    static const uint8_t kHeader[2] = {0x78, 0x01};  // deflate, 32 KiB window, fastest; 0x7801 is a multiple of 31
    if (!sink(kHeader, 2)) return false;
    auto band = [&](size_t b, Scratch& scratch, std::vector<uint8_t>& out) {
        const size_t start = b * bandBytes;
        codeBand(lines + start, std::min(bandBytes, size - start), lineBytes, b + 1 == bands, scratch, out);
    };
    if (workers == 1) {
        for (size_t b = 0; b < bands; ++b) {
            band(b, scratches[0], outputs[0]);
            if (!sink(outputs[0].data(), outputs[0].size())) return false;
        }
    } else {
        std::atomic<size_t> next{0};
        std::atomic<bool> outOfMemory{false};
        auto work = [&](size_t worker) {
            try {
                for (size_t b = next++; b < bands; b = next++) band(b, scratches[worker], outputs[b]);
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
                next = bands;
            }
        };
        std::vector<std::thread> helpers;
        try {
            // Room for every helper first: a vector growing after a thread
            // has started could throw with that thread still joinable.
            helpers.reserve(workers - 1);
            for (size_t w = 1; w < workers; ++w) helpers.emplace_back(work, w);
        } catch (const std::exception&) {
            // Fewer threads than asked for (none left, or no memory for
            // one): the bands are shared among those that started.
        }
        work(0);
        for (std::thread& helper : helpers) helper.join();
        if (outOfMemory) throw std::bad_alloc();
        for (size_t b = 0; b < bands; ++b)
            if (!sink(outputs[b].data(), outputs[b].size())) return false;
    }
    const uint32_t adler = adler32Of(1, lines, size);
    uint8_t tail[4];
    for (int k = 0; k < 4; ++k) tail[k] = static_cast<uint8_t>(adler >> (24 - 8 * k));
    return sink(tail, 4);
}

}  // namespace talvik::io::detail
