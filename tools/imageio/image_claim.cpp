#include "imageio/image_claim.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imageio/byte_source.h"
#include "imageio/codec_table.h"
#include "imageio/codecs.h"
#include "imageio/safe_open.h"
#include "imageio/wsq/wsq_decoder.h"

namespace talvik::io {

namespace {

uint32_t big16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t big32(const uint8_t* p) { return (big16(p) << 16) | big16(p + 2); }

}  // namespace

namespace detail {

void claimPng(const ByteSource& source, const uint8_t* head, size_t, ImageClaim& claim) {
    if (source.size() < 29 || std::memcmp(head + 12, "IHDR", 4) != 0) return;
    claim.width = big32(head + 16);
    claim.height = big32(head + 20);
    const uint64_t bits = head[24];
    const uint64_t channels = head[25] == 2 ? 3 : head[25] == 4 ? 2 : head[25] == 6 ? 4 : 1;
    // A decoded row (at most eight bytes a pixel), a pass's grey row, and
    // zlib's window and libpng's own rows.
    claim.decoderBytes = claim.width * (std::max<uint64_t>(8, channels * bits) / 8 * 2 + 1) +
                         (uint64_t{1} << 20);
    claim.known = true;
}

// Walks the marker segments to the frame header and the first scan.
void claimJpeg(const ByteSource& source, const uint8_t*, size_t, ImageClaim& claim) {
    uint64_t at = 2;
    bool progressive = false;
    uint64_t components = 0;
    uint64_t coefficientBytes = 0;
    for (int segments = 0; segments < 4096; ++segments) {
        uint8_t marker[4];
        if (!source.read(at, marker, 2)) return;
        if (marker[0] != 0xFF) return;
        if (marker[1] == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        const uint8_t type = marker[1];
        if (type == 0x01 || (type >= 0xD0 && type <= 0xD8)) {
            at += 2;
            continue;
        }
        if (!source.read(at + 2, marker + 2, 2)) return;
        const uint64_t length = big16(marker + 2);
        if (length < 2) return;
        const bool frame = type >= 0xC0 && type <= 0xCF && type != 0xC4 && type != 0xC8 && type != 0xCC;
        if (frame) {
            uint8_t header[6 + 3 * 255];
            const size_t wanted = static_cast<size_t>(std::min<uint64_t>(length - 2, sizeof header));
            if (wanted < 6 || !source.read(at + 4, header, wanted)) return;
            claim.height = big16(header + 1);
            claim.width = big16(header + 3);
            components = header[5];
            progressive = type == 0xC2 || type == 0xC6 || type == 0xCA || type == 0xCE;
            uint64_t maxH = 1;
            uint64_t maxV = 1;
            for (uint64_t c = 0; c < components && 6 + 3 * c + 2 < wanted; ++c) {
                maxH = std::max<uint64_t>(maxH, header[6 + 3 * c + 1] >> 4);
                maxV = std::max<uint64_t>(maxV, header[6 + 3 * c + 1] & 15);
            }
            // 64 coefficients of two bytes for every block of every
            // component, at most as many as the most sampled one's.
            const uint64_t blocksAcross = (claim.width + 8 * maxH - 1) / (8 * maxH) * maxH;
            const uint64_t blocksDown = (claim.height + 8 * maxV - 1) / (8 * maxV) * maxV;
            coefficientBytes = blocksAcross * blocksDown * 128 * std::max<uint64_t>(components, 1);
        } else if (type == 0xDA) {
            uint8_t count = 0;
            if (claim.width == 0 || !source.read(at + 4, &count, 1)) return;
            // A progressive file, or a sequential one whose first scan has
            // not every component, is decoded into a whole-image buffer of
            // coefficients; otherwise a few rows of blocks are held.
            const bool buffered = progressive || count < components;
            const uint64_t rows = claim.width * std::max<uint64_t>(components, 1) * 16 * 4;
            claim.decoderBytes = (buffered ? coefficientBytes : 0) + rows + (uint64_t{1} << 20);
            claim.known = true;
            return;
        }
        at += 2 + length;
    }
}

}  // namespace detail

namespace {

struct TiffReader {
    const ByteSource& source;
    bool little;
    uint32_t get16(const uint8_t* p) const { return little ? p[0] | (p[1] << 8) : big16(p); }
    uint32_t get32(const uint8_t* p) const {
        return little ? get16(p) | (get16(p + 2) << 16) : big32(p);
    }
};

}  // namespace

namespace detail {

void claimTiff(const ByteSource& source, const uint8_t* head, size_t, ImageClaim& claim) {
    const TiffReader tiff{source, head[0] == 'I'};
    if (tiff.get16(head + 2) != 42) return;  // BigTIFF: not claimed
    const uint64_t directory = tiff.get32(head + 4);
    uint8_t countBytes[2];
    if (!source.read(directory, countBytes, 2)) return;
    const uint32_t entries = tiff.get16(countBytes);
    std::vector<uint8_t> table(static_cast<size_t>(entries) * 12);
    if (!source.read(directory + 2, table.data(), table.size())) return;
    uint64_t bits = 1, samples = 1, rowsPerStrip = 0, tileLength = 0, tileWidth = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* e = table.data() + 12 * i;
        const uint32_t tag = tiff.get16(e);
        const uint32_t type = tiff.get16(e + 2);
        const uint32_t count = tiff.get32(e + 4);
        // Only single values stored in the entry itself (SHORT or LONG).
        const uint64_t value = type == 3 ? tiff.get16(e + 8) : type == 4 ? tiff.get32(e + 8) : 0;
        if (tag == 256) claim.width = value;
        if (tag == 257) claim.height = value;
        if (tag == 258) bits = count <= 2 && type == 3 ? value : 16;
        if (tag == 277) samples = value;
        if (tag == 278) rowsPerStrip = value;
        if (tag == 322) tileWidth = value;
        if (tag == 323) tileLength = value;
    }
    if (claim.width == 0 || claim.height == 0) return;
    samples = std::max<uint64_t>(samples, 1);
    const uint64_t unitRows = tileLength > 0 ? tileLength
                              : rowsPerStrip > 0 ? std::min(rowsPerStrip, claim.height)
                                                 : claim.height;
    const uint64_t unitWidth = tileWidth > 0 ? tileWidth : claim.width;
    // libtiff's decoded strip or tile (at most 64 MB or 16 times the file,
    // which the reader allows a strip decoded whole), the four-byte rows of
    // the RGBA reader for one strip (or the whole image when a strip is
    // larger than its band), and a scanline.
    const uint64_t unitBytes =
        std::min<uint64_t>({(unitWidth * samples * bits + 7) / 8 * unitRows,
                            std::max<uint64_t>(uint64_t{64} << 20, claim.fileBytes * 16),
                            uint64_t{1} << 28});
    const uint64_t band =
        std::max<uint64_t>(std::min<uint64_t>(claim.width * unitRows * 4, uint64_t{16} << 20),
                           claim.width * 16 * 4);
    claim.decoderBytes = unitBytes + band + claim.width * samples * 2 + (uint64_t{1} << 20);
    claim.known = true;
}

// The frame header follows the tables, a few kilobytes in: the segments
// are walked by their lengths up to it.
void claimWsq(const ByteSource& source, const uint8_t*, size_t, ImageClaim& claim) {
    uint64_t at = 2;
    for (int segments = 0; segments < 4096; ++segments) {
        uint8_t head[8];
        if (!source.read(at, head, 4) || head[0] != 0xFF) return;
        const uint64_t length = big16(head + 2);
        if (head[1] == 0xA2) {
            if (!source.read(at + 4, head, 6)) return;
            claim.height = big16(head + 2);
            claim.width = big16(head + 4);
            claim.decoderBytes = wsqDecoderBytes(claim.width, claim.height, claim.fileBytes);
            claim.known = true;
            return;
        }
        if (head[1] < 0xA4 || head[1] > 0xA8 || length < 2) return;
        at += 2 + length;
    }
}

void claimPnm(const ByteSource&, const uint8_t* head, size_t length, ImageClaim& claim) {
    auto isSpace = [](uint8_t c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    if (head[1] != '5' && head[1] != '6') return;
    uint64_t numbers[2] = {0, 0};
    size_t at = 2;
    for (uint64_t& number : numbers) {
        for (;;) {
            while (at < length && isSpace(head[at])) ++at;
            if (at < length && head[at] == '#') {
                while (at < length && head[at] != '\n' && head[at] != '\r') ++at;
                continue;
            }
            break;
        }
        if (at >= length || head[at] < '0' || head[at] > '9') return;
        while (at < length && head[at] >= '0' && head[at] <= '9' && number < (uint64_t{1} << 40))
            number = number * 10 + (head[at++] - '0');
    }
    claim.width = numbers[0];
    claim.height = numbers[1];
    claim.decoderBytes = 0;
    claim.known = true;
}

}  // namespace detail

namespace {

ImageClaim claimFrom(const ByteSource& source, uint64_t fileBytes) {
    ImageClaim claim;
    claim.fileBytes = fileBytes;
    uint8_t head[512] = {};
    const size_t length = static_cast<size_t>(std::min<uint64_t>(source.size(), sizeof head));
    if (length < 2 || !source.read(0, head, length)) return claim;
    const Codec* codec = codecOf(head, length);
    if (codec == nullptr || !codec->readable()) return claim;
    claim.recognised = true;
    if (codec->claim != nullptr) codec->claim(source, head, length, claim);
    if (claim.known && (claim.width == 0 || claim.height == 0)) claim.known = false;
    return claim;
}

}  // namespace

ImageClaim claimImage(const std::string& path) {
    FileDescriptor file;
    uint64_t size = 0;
    std::string error;
    if (!openRegularFile(path, file, size, error)) return ImageClaim{};
    return claimFrom(ByteSource(file.get(), size), size);
}

ImageClaim claimImage(const uint8_t* data, size_t size, uint64_t fileBytes) {
    return claimFrom(ByteSource(data, size), fileBytes);
}

uint64_t readingBytes(const ImageClaim& claim, const ReadLimits& limits) {
    if (!claim.recognised || claim.refused) return claim.fileBytes;
    if (!claim.known) {
        // As large as anything the limits let through, four bytes a pixel
        // for the decoder's rows besides the grey image.
        return claim.fileBytes + limits.maxPixels * 5;
    }
    // Refused from the header before anything is allocated.
    if (claim.width > static_cast<uint64_t>(kMaxImageSide) ||
        claim.height > static_cast<uint64_t>(kMaxImageSide) ||
        claim.width * claim.height > limits.maxPixels)
        return claim.fileBytes;
    return claim.fileBytes + claim.decoderBytes + claim.width * claim.height;
}

}  // namespace talvik::io
