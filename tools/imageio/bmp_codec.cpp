// BMP (Windows and OS/2 bitmaps): 1, 4 and 8 bits through a palette, RLE4
// and RLE8, 16, 24 and 32 bits with or without bit-field masks, rows stored
// bottom-up or top-down.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "imageio/byte_source.h"
#include "imageio/codecs.h"
#include "imageio/image_claim.h"

namespace talvik::io::detail {

namespace {

// The compression values that readBmpHeader accepts; it refuses others as unsupported.
constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kAlphaBitFields = 6;

// Values are put together byte by byte, so neither the machine's byte order nor the alignment of p
// matters.
uint32_t little16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }
uint32_t little32(const uint8_t* p) { return little16(p) | (little16(p + 2) << 16); }

// One channel of a bit-field pixel: where its bits lie and its largest value.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t maxval = 0;
    // For the mask 0x07e0 the shift is 5 and maxval 63, so the result lies in 0 to 63.
    uint32_t of(uint32_t pixel) const { return (pixel & mask) >> shift; }
};

// Filled by readBmpHeader. After it succeeds, height is not negative, topDown holds the sign the
// file gave, and paletteEntries is at most 2 to the power of bits; decodeBmp lowers that count
// further when the palette has less room.
struct BmpHeader {
    uint64_t pixelOffset = 0;
    uint32_t headerSize = 0;
    int64_t width = 0;
    int64_t height = 0;  // rows; negative in the file for top-down
    bool topDown = false;
    uint32_t bits = 0;
    uint32_t compression = kRgb;
    uint32_t paletteEntries = 0;
    uint64_t paletteOffset = 0;
    uint32_t entryBytes = 4;  // 3 in the OS/2 core header
    int32_t perMetreX = 0;
    int32_t perMetreY = 0;
    Channel red, green, blue, alpha;
};

// A zero mask is accepted and leaves maxval 0, which is how a missing alpha channel looks; the
// caller itself refuses zero colour masks.
bool channelOf(uint32_t mask, Channel& channel) {
    channel.mask = mask;
    if (mask == 0) return true;
    channel.shift = std::countr_zero(mask);
    // With the zeros below it shifted out, a single run of ones is one less than a power of two.
    // 0x7c00 becomes 0x1f, and 0x1f & 0x20 is 0; a mask of 5 gives 5 & 6 = 4 and is refused. A
    // full 32-bit mask wraps to 0 in the sum and passes.
    const uint32_t bits = mask >> channel.shift;
    // The bits of a channel are one run.
    if ((bits & (bits + 1)) != 0) return false;
    channel.maxval = bits;
    return true;
}

// The file and information headers, the masks and where the palette is.
// False with the reason when they are damaged or of a kind not read.
bool readBmpHeader(const ByteSource& source, BmpHeader& header, std::string& error) {
    // Room for the 14-byte file header and the largest information header that isBmpHeaderSize
    // admits. Zeroed, so bytes not read count as 0.
    uint8_t bytes[14 + 124] = {};
    // The first 18 bytes reach just past the information header's own size field, which decides
    // how much more to read.
    if (!source.read(0, bytes, 18)) {
        error = "truncated BMP data";
        return false;
    }
    header.pixelOffset = little32(bytes + 10);
    header.headerSize = little32(bytes + 14);
    const uint32_t size = header.headerSize;
    if (!isBmpHeaderSize(size)) {
        error = "corrupt BMP data (header of " + std::to_string(size) + " bytes)";
        return false;
    }
    // Read again from the size field on, so that the offsets from info below count from the start
    // of the information header. The size check above keeps this within the buffer.
    if (!source.read(14, bytes + 14, size)) {
        error = "truncated BMP data";
        return false;
    }
    const uint8_t* info = bytes + 14;
    // The 12-byte header has unsigned 16-bit sizes and no compression field, so compression keeps
    // its default, kRgb.
    if (size == 12) {
        header.width = little16(info + 4);
        header.height = little16(info + 6);
        header.bits = little16(info + 10);
        header.entryBytes = 3;
    } else {
        header.width = static_cast<int32_t>(little32(info + 4));
        header.height = static_cast<int32_t>(little32(info + 8));
        header.bits = little16(info + 14);
        // Later fields are read only when the header is long enough to hold them; a 16-byte header
        // ends before the compression and stays kRgb.
        if (size >= 20) header.compression = little32(info + 16);
        if (size >= 32) {
            header.perMetreX = static_cast<int32_t>(little32(info + 24));
            header.perMetreY = static_cast<int32_t>(little32(info + 28));
        }
        if (size >= 36) header.paletteEntries = little32(info + 32);
    }
    if (header.height < 0) {
        header.topDown = true;
        // The 64-bit field lets even the lowest 32-bit height be negated without overflow.
        header.height = -header.height;
    }
    if (header.width < 0) {
        error = "corrupt BMP data (negative width)";
        return false;
    }
    header.paletteOffset = 14 + uint64_t{size};
    const uint32_t bits = header.bits;
    const uint32_t kind = header.compression;
    const bool fields = kind == kBitFields || kind == kAlphaBitFields;
    // The pairs of compression and depth that the decoder has a path for. Run-length data must
    // match its index width, and masks need whole 16- or 32-bit pixels.
    if (!((kind == kRgb && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
                            bits == 32)) ||
          (kind == kRle8 && bits == 8) || (kind == kRle4 && bits == 4) ||
          (fields && (bits == 16 || bits == 32)))) {
        error = "unsupported BMP (" + std::to_string(bits) + " bits a pixel, compression " +
                std::to_string(kind) + ")";
        return false;
    }
    // decodeRle counts its rows from the bottom, so it has no way to place top-down ones.
    if ((kind == kRle8 || kind == kRle4) && header.topDown) {
        error = "corrupt BMP data (run-length rows stored top-down)";
        return false;
    }
    uint32_t masks[4] = {0, 0, 0, 0};
    if (fields) {
        // In the information header from 52 bytes on, after a 40-byte one
        // in the file.
        const uint32_t count = kind == kAlphaBitFields ? 4 : 3;
        if (size >= 52) {
            for (uint32_t i = 0; i < (size >= 56 ? 4u : 3u); ++i) masks[i] = little32(info + 40 + 4 * i);
        } else {
            uint8_t extra[16];
            if (!source.read(header.paletteOffset, extra, 4 * count)) {
                error = "truncated BMP data";
                return false;
            }
            for (uint32_t i = 0; i < count; ++i) masks[i] = little32(extra + 4 * i);
            // The masks lie between the header and what follows, so the palette offset moves past
            // them.
            header.paletteOffset += 4 * count;
        }
    } else if (bits == 16) {
        // Without masks, 16-bit pixels hold five bits each of red, green and blue, and the top bit
        // belongs to no channel.
        masks[0] = 0x7c00;
        masks[1] = 0x03e0;
        masks[2] = 0x001f;
    } else if (bits >= 24) {
        masks[0] = 0xff0000;
        masks[1] = 0x00ff00;
        masks[2] = 0x0000ff;
    }
    if (bits >= 16) {
        // Mask bits above a 16-bit pixel can never be set in it; they are cut off so that they do
        // not enlarge maxval.
        const uint32_t widest = bits == 16 ? 0xffffu : 0xffffffffu;
        if (!channelOf(masks[0] & widest, header.red) || !channelOf(masks[1] & widest, header.green) ||
            !channelOf(masks[2] & widest, header.blue) || !channelOf(masks[3] & widest, header.alpha) ||
            header.red.mask == 0 || header.green.mask == 0 || header.blue.mask == 0) {
            error = "corrupt BMP data (colour masks)";
            return false;
        }
    }
    if (bits <= 8) {
        // A count of 0 stands for the full palette, and a larger count is cut to it: at most 16
        // entries for 4 bits. This also keeps the count within the 256 greys decodeBmp has room
        // for.
        const uint32_t most = 1u << bits;
        if (header.paletteEntries == 0 || header.paletteEntries > most) header.paletteEntries = most;
    } else {
        header.paletteEntries = 0;
    }
    return true;
}

// Rows are padded to a multiple of four bytes. Five pixels of 24 bits are 120 bits: (120 + 31) /
// 32 = 4 words, so 16 bytes, of which 15 hold pixels.
uint64_t rowBytesOf(const BmpHeader& header) {
    return (static_cast<uint64_t>(header.width) * header.bits + 31) / 32 * 4;
}

bool isRle(const BmpHeader& header) {
    return header.compression == kRle8 || header.compression == kRle4;
}

// Run-length rows: a count and an index (two for RLE4, alternating) give a
// run; 0 0 ends a row, 0 1 the image, 0 2 dx dy moves on, 0 n copies n
// indices, padded to an even count of bytes. Pixels never written keep
// index 0. False with the reason when the data is damaged.
bool decodeRle(const uint8_t* data, size_t size, const BmpHeader& header, uint8_t* indices,
               std::string& error) {
    const bool four = header.compression == kRle4;
    const uint64_t width = static_cast<uint64_t>(header.width);
    const uint64_t height = static_cast<uint64_t>(header.height);
    uint64_t x = 0;
    uint64_t y = 0;  // counted from the bottom row
    size_t at = 0;
    // Does no range check of its own: the callers first make sure that the whole run fits between
    // x and width, and the loop start that y is below height.
    auto put = [&](uint8_t index) {
        indices[(height - 1 - y) * width + x] = index;
        ++x;
    };
    for (;;) {
        if (y >= height) return true;  // every row done, even without an end mark
        // at never passes size, so the subtraction cannot wrap; the same holds for the later
        // checks of this form.
        if (size - at < 2) {
            error = "truncated BMP data";
            return false;
        }
        const uint8_t count = data[at];
        const uint8_t value = data[at + 1];
        at += 2;
        if (count > 0) {
            // x may equal width after a full row. It does not move to the next row by itself:
            // until an end-of-row mark or a move comes, a further run is refused here.
            if (count > width - x) {
                error = "corrupt BMP data (a run past the end of its row)";
                return false;
            }
            // For RLE4 the two halves of value take turns, high half first: count 5 with value
            // 0x12 writes 1, 2, 1, 2, 1.
            for (uint32_t i = 0; i < count; ++i)
                put(four ? static_cast<uint8_t>(i % 2 == 0 ? value >> 4 : value & 15) : value);
            continue;
        }
        if (value == 0) {  // end of the row
            x = 0;
            ++y;
        } else if (value == 1) {  // end of the image
            return true;
        } else if (value == 2) {
            if (size - at < 2) {
                error = "truncated BMP data";
                return false;
            }
            const uint64_t dx = data[at];
            const uint64_t dy = data[at + 1];
            at += 2;
            // A move may land exactly past the last row, but only with dx 0; the loop then ends as
            // if the image were complete.
            if (dx > width - x || dy > height - y || (dy == height - y && dx > 0)) {
                error = "corrupt BMP data (a move past the image)";
                return false;
            }
            x += dx;
            y += dy;
        } else {
            // Five literal indices take 3 bytes in RLE4 and 5 in RLE8, stored as 4 and 6. The
            // padding must be present too, since at steps over it.
            const size_t bytes = four ? (value + 1) / 2 : value;
            const size_t padded = (bytes + 1) / 2 * 2;
            if (size - at < padded) {
                error = "truncated BMP data";
                return false;
            }
            if (value > width - x) {
                error = "corrupt BMP data (a run past the end of its row)";
                return false;
            }
            for (uint32_t i = 0; i < value; ++i) {
                const uint8_t byte = data[at + (four ? i / 2 : i)];
                put(four ? static_cast<uint8_t>(i % 2 == 0 ? byte >> 4 : byte & 15) : byte);
            }
            at += padded;
        }
    }
}

// The leftmost pixel sits in the highest bits of its byte. For 4 bits and x = 3, bit is 12, so the
// byte is row[1] and the shift 0: its low half.
uint32_t indexAt(const uint8_t* row, uint64_t x, uint32_t bits) {
    if (bits == 8) return row[x];
    const uint64_t bit = x * bits;
    const uint32_t shift = 8 - bits - static_cast<uint32_t>(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << bits) - 1);
}

// Relies on readBmpHeader having refused zero colour masks, so each maxval here is at least 1.
uint8_t channelsToGrey(const BmpHeader& header, uint32_t pixel) {
    const uint32_t r = header.red.of(pixel);
    const uint32_t g = header.green.of(pixel);
    const uint32_t b = header.blue.of(pixel);
    if (header.red.maxval == 255 && header.green.maxval == 255 && header.blue.maxval == 255)
        return luma8(r, g, b);
    // Channels of different widths are scaled to 8 bits each first.
    return luma8(scaleSample(r, header.red.maxval), scaleSample(g, header.green.maxval),
                 scaleSample(b, header.blue.maxval));
}

}  // namespace

bool isBmpHeaderSize(uint32_t size) {
    return size == 12 || size == 16 || size == 40 || size == 52 || size == 56 || size == 64 ||
           size == 108 || size == 124;
}

// Looks at the headers alone, through the same readBmpHeader that decodeBmp uses, so both refuse
// the same headers. The reason is dropped here; size limits and pixel data are checked when
// decoding.
void claimBmp(const ByteSource& source, const uint8_t*, size_t, ImageClaim& claim) {
    BmpHeader header;
    std::string error;
    if (!readBmpHeader(source, header, error)) {
        claim.refused = true;
        return;
    }
    claim.width = static_cast<uint64_t>(header.width);
    claim.height = static_cast<uint64_t>(header.height);
    // Rows are read straight from the file, and runs expand into the grey
    // image itself: nothing beside it.
    claim.decoderBytes = 0;
    claim.known = true;
}

// Checks come before the allocation: header, size limits, then whether the data can fill the
// image. The palette is turned into greys once, and the rows or runs are then mapped through it.
// On failure ok stays false and error gives the reason.
ReadResult decodeBmp(const uint8_t* data, size_t size, const ReadLimits& limits) {
    ReadResult result;
    const ByteSource source(data, size);
    BmpHeader header;
    if (!readBmpHeader(source, header, result.error)) return result;
    const uint64_t width = static_cast<uint64_t>(header.width);
    const uint64_t height = static_cast<uint64_t>(header.height);
    if (!checkImageSize(width, height, limits, result.error)) return result;
    // Must come before the subtraction below, which would otherwise wrap.
    if (header.pixelOffset > size) {
        result.error = "truncated BMP data";
        return result;
    }
    const uint8_t* pixels = data + header.pixelOffset;
    const size_t pixelBytes = size - static_cast<size_t>(header.pixelOffset);
    if (isRle(header)) {
        // Runs give at most 255 pixels for two bytes, but moves skip rows
        // for four: a few bytes cannot stand for a vast image.
        if (width * height > (uint64_t{pixelBytes} + 1024) * kMaxPixelsPerCodedByte) {
            result.error = "BMP too large for its data (" + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels from " + std::to_string(pixelBytes) +
                           " bytes of runs)";
            return result;
        }
    } else if (rowBytesOf(header) * height > pixelBytes) {
        // Ten rows of ten 24-bit pixels need 10 x 32 = 320 bytes, so 319 are refused, even if just
        // padding is lacking. The row loop below relies on this and does no bounds checks of its
        // own.
        result.error = "truncated BMP data";
        return result;
    }
    uint8_t paletteGrey[256] = {};
    bool colourPalette = false;
    if (header.bits <= 8) {
        // Some writers leave the count 0 and store fewer entries than the
        // bits allow: as many are taken as lie before the pixels.
        const uint64_t room = header.pixelOffset > header.paletteOffset
                                  ? (header.pixelOffset - header.paletteOffset) / header.entryBytes
                                  : 0;
        // With the palette at 54, pixels at 118 and four bytes an entry, there is room for 16
        // entries, whatever the header says. As the pixel offset is within the file, so are these
        // entries.
        header.paletteEntries = static_cast<uint32_t>(std::min<uint64_t>(header.paletteEntries, room));
        if (header.paletteEntries == 0) {
            result.error = "corrupt BMP data (no palette before the pixels)";
            return result;
        }
        for (uint32_t i = 0; i < header.paletteEntries; ++i) {
            const uint8_t* entry = data + header.paletteOffset + uint64_t{i} * header.entryBytes;
            // Blue, green, red.
            paletteGrey[i] = luma8(entry[2], entry[1], entry[0]);
            // Stays false when each entry has equal blue, green and red, so that a grey palette is
            // not reported as a colour conversion.
            colourPalette = colourPalette || entry[0] != entry[1] || entry[1] != entry[2];
        }
    }
    if (!allocateGrey(result.image, static_cast<int>(width), static_cast<int>(height), result.error))
        return result;
    uint8_t* grey = result.image.pixels.data();
    const uint32_t bits = header.bits;
    if (isRle(header)) {
        // The indices are decoded into the grey image and looked up in place.
        if (!decodeRle(pixels, pixelBytes, header, grey, result.error)) {
            // Drops the partly decoded image but keeps the error that decodeRle set.
            result.image = GreyImage{};
            return result;
        }
        for (uint64_t i = 0; i < width * height; ++i) {
            // decodeRle does not know the palette, so its indices are checked here. Pixels that
            // the runs skipped have index 0 and take the first entry, which exists because an
            // empty palette was refused above.
            if (grey[i] >= header.paletteEntries) {
                // The reset clears the error as well, so the message is set after it.
                result = ReadResult{};
                result.error = "corrupt BMP data (a colour index beyond the palette)";
                return result;
            }
            grey[i] = paletteGrey[grey[i]];
        }
    } else {
        const uint64_t stride = rowBytesOf(header);
        for (uint64_t y = 0; y < height; ++y) {
            // Output rows run from the top. In a bottom-up file of height 3, output row 0 is
            // stored row 2.
            const uint8_t* row = pixels + (header.topDown ? y : height - 1 - y) * stride;
            uint8_t* out = grey + y * width;
            for (uint64_t x = 0; x < width; ++x) {
                if (bits <= 8) {
                    const uint32_t index = indexAt(row, x, bits);
                    if (index >= header.paletteEntries) {
                        result = ReadResult{};
                        result.error = "corrupt BMP data (a colour index beyond the palette)";
                        return result;
                    }
                    out[x] = paletteGrey[index];
                } else if (bits == 24) {
                    // The bytes are stored blue, green, red, and luma8 takes red first.
                    out[x] = luma8(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                } else {
                    const uint32_t pixel = bits == 16 ? little16(row + 2 * x) : little32(row + 4 * x);
                    out[x] = channelsToGrey(header, pixel);
                }
            }
        }
    }
    if (bits <= 8) {
        addConversion(result.conversion, "palette expanded");
        if (colourPalette) addConversion(result.conversion, "RGB converted to grey (BT.601)");
        result.channels = 1;
        // The width of the stored index, not the depth of the palette's colours.
        result.bits = static_cast<int>(bits);
    } else {
        addConversion(result.conversion, "RGB converted to grey (BT.601)");
        if (header.alpha.mask != 0) addConversion(result.conversion, "alpha dropped");
        result.channels = header.alpha.mask != 0 ? 4 : 3;
        // maxval is a run of ones, so its count of ones is the channel's width. A 5-6-5 pixel has
        // 31, 63 and 31, and 6 is reported.
        result.bits = std::max({std::popcount(header.red.maxval), std::popcount(header.green.maxval),
                                std::popcount(header.blue.maxval)});
    }
    // Used only when both axes are positive; otherwise the resolution keeps its default. 2835
    // pixels per metre is about 72 per inch.
    if (header.perMetreX > 0 && header.perMetreY > 0)
        result.resolution = {ppiFromPerMetre(header.perMetreX), ppiFromPerMetre(header.perMetreY)};
    result.ok = true;
    return result;
}

}  // namespace talvik::io::detail
