// BMP reading: tiny rasters drawn here and stored in every layout the
// reader takes (palettes of each depth, run-length rows, bit fields, rows
// either way up, the three header kinds), each read back to the grey the
// drawing gives; and damaged files, each one clear line.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "imageio/codec_table.h"
#include "imageio/image_claim.h"
#include "imageio/image_io.h"

namespace talvik::io {
namespace {

constexpr int kWidth = 7;   // odd, so that the rows' padding shows
constexpr int kHeight = 5;

struct Rgb {
    uint8_t r, g, b;
};

// The weights are thousandths that sum to 1000, and the 500 rounds to nearest, so a grey stays
// itself: v, v, v gives (1000 * v + 500) / 1000 = v. The tests with grey palettes rely on that.
uint8_t lumaOf(Rgb c) { return static_cast<uint8_t>((299 * c.r + 587 * c.g + 114 * c.b + 500) / 1000); }

// Low byte first, the order BMP uses for its numbers. Bits above the sixteenth are dropped by the
// casts.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// What bmpFile writes around the pixels. A headerSize of 12 selects the short core header, which
// leaves out topDown, compression, masks and resolution whatever they hold here.
struct Layout {
    int bits = 24;
    uint32_t compression = 0;
    uint32_t headerSize = 40;
    bool topDown = false;
    std::vector<Rgb> palette;
    // A header of 52 bytes or more carries all four whatever the compression. BmpLayouts also
    // takes a nonzero fourth mask as the sign that the pixels hold alpha.
    std::array<uint32_t, 4> masks{};  // written for compression 3 or 6
    int32_t perMetreX = 0;
    int32_t perMetreY = 0;
};

// The file around pixel data already in the file's row order.
std::vector<uint8_t> bmpFile(const Layout& layout, int width, int height,
                             const std::vector<uint8_t>& pixelData) {
    // Header, masks and palette are gathered here first, because the file header in front of them
    // must state where the pixels start, and that depends on their total size.
    std::vector<uint8_t> info;
    if (layout.headerSize == 12) {
        // The core header is 4 + 2 + 2 + 2 + 2 = 12 bytes, with width and height in 16 bits each.
        put32(info, 12);
        put16(info, static_cast<uint32_t>(width));
        put16(info, static_cast<uint32_t>(height));
        put16(info, 1);
        put16(info, static_cast<uint32_t>(layout.bits));
    } else {
        put32(info, layout.headerSize);
        put32(info, static_cast<uint32_t>(width));
        // A negative height marks rows stored from the top down: 5 rows are written as -5, that is
        // 0xfffffffb.
        put32(info, static_cast<uint32_t>(layout.topDown ? -height : height));
        put16(info, 1);
        put16(info, static_cast<uint32_t>(layout.bits));
        put32(info, layout.compression);
        put32(info, static_cast<uint32_t>(pixelData.size()));
        put32(info, static_cast<uint32_t>(layout.perMetreX));
        put32(info, static_cast<uint32_t>(layout.perMetreY));
        put32(info, static_cast<uint32_t>(layout.palette.size()));
        put32(info, 0);
        const bool fields = layout.compression == 3 || layout.compression == 6;
        // From 52 bytes on the masks are part of the header itself; with a 40-byte header they
        // follow it, three for compression 3 and four for 6.
        if (layout.headerSize >= 52) {
            for (uint32_t mask : layout.masks) put32(info, mask);
        } else if (fields) {
            for (int i = 0; i < (layout.compression == 6 ? 4 : 3); ++i) put32(info, layout.masks[i]);
        }
        // Fills the rest of a longer header with zeros: at 108 the fields and masks take 56 bytes,
        // and 52 more follow. For a 40-byte header with masks the target is 52 or 56, which is
        // already reached.
        while (info.size() < layout.headerSize + (fields && layout.headerSize == 40
                                                      ? (layout.compression == 6 ? 16u : 12u)
                                                      : 0u))
            info.push_back(0);
    }
    // Entries are stored blue first, with a fourth zero byte except after a core header, where an
    // entry has three bytes.
    for (const Rgb& c : layout.palette) {
        info.push_back(c.b);
        info.push_back(c.g);
        info.push_back(c.r);
        if (layout.headerSize != 12) info.push_back(0);
    }
    std::vector<uint8_t> file = {'B', 'M'};
    // The file header is 14 bytes: signature, total size, a reserved zero and the pixel offset.
    // For the plain 24-bit drawing the offset is 14 + 40 = 54 and the size 54 + 5 * 24 = 174.
    put32(file, static_cast<uint32_t>(14 + info.size() + pixelData.size()));
    put32(file, 0);
    put32(file, static_cast<uint32_t>(14 + info.size()));
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), pixelData.begin(), pixelData.end());
    return file;
}

// The drawing: a colour for each pixel, and an index for each pixel of a
// palette of `entries`.
Rgb colourAt(int x, int y) {
    // Red rises with x and green falls with y, so flipped rows give other greys: the first pixel
    // is 120 at the top left and 38 at the bottom left.
    return {static_cast<uint8_t>(30 * x + 10), static_cast<uint8_t>(200 - 35 * y),
            static_cast<uint8_t>((x * y * 23) % 256)};
}
int indexAt(int x, int y, int entries) { return (x + 2 * y) % entries; }

// Needs at least two entries, because the ramp divides by entries - 1; six give 0, 51, 102 up to
// 255. In the coloured palette red is v and green 255 - v, which can't be equal as 255 is odd, so
// no entry happens to be grey.
std::vector<Rgb> paletteOf(int entries, bool grey) {
    std::vector<Rgb> palette;
    for (int i = 0; i < entries; ++i) {
        const uint8_t v = static_cast<uint8_t>(i * 255 / (entries - 1));
        palette.push_back(grey ? Rgb{v, v, v} : Rgb{v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(i * 37)});
    }
    return palette;
}

// Rows in file order: the bottom one first unless top-down.
int fileRow(int row, bool topDown) { return topDown ? row : kHeight - 1 - row; }

// Pads to a multiple of four counted from the row's own start: 21 bytes of 24-bit pixels become
// 24, and 7 bytes of 8-bit indices become 8.
void padRow(std::vector<uint8_t>& out, size_t rowStart) {
    while ((out.size() - rowStart) % 4 != 0) out.push_back(0);
}

// Packs the leftmost pixel into the highest bits. The bit count must divide 8, or filled would
// step over 8 and no byte would be written, and each index must fit in that many bits.
std::vector<uint8_t> packedIndices(int bits, int entries, bool topDown) {
    std::vector<uint8_t> out;
    for (int r = 0; r < kHeight; ++r) {
        const int y = fileRow(r, topDown);
        const size_t start = out.size();
        uint32_t accumulator = 0;
        int filled = 0;
        for (int x = 0; x < kWidth; ++x) {
            accumulator = (accumulator << bits) | static_cast<uint32_t>(indexAt(x, y, entries));
            filled += bits;
            if (filled == 8) {
                out.push_back(static_cast<uint8_t>(accumulator));
                accumulator = 0;
                filled = 0;
            }
        }
        // An unfinished last byte is moved up so that its pixels sit in the high bits. At 4 bits
        // with 16 entries the top row is 01 23 45 60, the last 0 being filler.
        if (filled > 0) out.push_back(static_cast<uint8_t>(accumulator << (8 - filled)));
        padRow(out, start);
    }
    return out;
}

// Each row: an encoded run of the first pixel (RLE8) or of the first two
// (RLE4), the rest in absolute mode; the rows end with 0 0, the image with
// 0 1.
std::vector<uint8_t> runLengthIndices(bool four, int entries) {
    // Rows go bottom first, as run-length data is stored. With RLE8 and six entries, the first row
    // written is y = 4: 01 02, then 00 06 03 04 05 00 01 02, then 00 00.
    std::vector<uint8_t> out;
    for (int r = 0; r < kHeight; ++r) {
        const int y = kHeight - 1 - r;
        std::vector<uint8_t> rest;
        int first = 0;
        if (four) {
            out.push_back(2);
            // An RLE4 run alternates between the two halves of its byte, so a count of 2 gives
            // each index once.
            out.push_back(static_cast<uint8_t>((indexAt(0, y, entries) << 4) | indexAt(1, y, entries)));
            first = 2;
            for (int x = first; x < kWidth; x += 2) {
                const int high = indexAt(x, y, entries);
                const int low = x + 1 < kWidth ? indexAt(x + 1, y, entries) : 0;
                rest.push_back(static_cast<uint8_t>((high << 4) | low));
            }
        } else {
            out.push_back(1);
            out.push_back(static_cast<uint8_t>(indexAt(0, y, entries)));
            first = 1;
            for (int x = first; x < kWidth; ++x) rest.push_back(static_cast<uint8_t>(indexAt(x, y, entries)));
        }
        out.push_back(0);
        // The count is in pixels, not bytes: 6 for RLE8 and 5 for RLE4. It has to be at least 3,
        // since 0, 1 and 2 after a zero mean end of row, end of image and move.
        out.push_back(static_cast<uint8_t>(kWidth - first));
        out.insert(out.end(), rest.begin(), rest.end());
        // Absolute data must fill an even number of bytes. The 5 pixels of RLE4 take 3 bytes and
        // get a filler; the 6 of RLE8 need none.
        if (rest.size() % 2 != 0) out.push_back(0);
        out.push_back(0);
        out.push_back(r + 1 == kHeight ? 1 : 0);
    }
    return out;
}

std::vector<uint8_t> directPixels(int bits, bool topDown, bool alpha) {
    std::vector<uint8_t> out;
    for (int r = 0; r < kHeight; ++r) {
        const int y = fileRow(r, topDown);
        const size_t start = out.size();
        for (int x = 0; x < kWidth; ++x) {
            const Rgb c = colourAt(x, y);
            if (bits == 16) {  // 5-6-5
                // The low bits are cut off, not rounded. The top left colour 10, 200, 0 becomes 1,
                // 50, 0, stored as 0x0e40.
                put16(out, static_cast<uint32_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)));
            } else {
                out.push_back(c.b);
                out.push_back(c.g);
                out.push_back(c.r);
                // Alpha runs from 0 to 240 along the row, so a reader that blended it in would
                // miss the expected grey, which leaves it out.
                if (bits == 32) out.push_back(alpha ? static_cast<uint8_t>(x * 40) : 0);
            }
        }
        padRow(out, start);
    }
    return out;
}

// Widens a 5 or 6 bit value to 0..255, rounding to nearest: 1 of 31 gives 270 / 31 = 8, and 50 of
// 63 gives 12781 / 63 = 202.
uint8_t scaled(uint32_t v, uint32_t maxval) { return static_cast<uint8_t>((v * 255 + maxval / 2) / maxval); }

// The layout comes without its palette, which the test fills in; greyPalette has no effect above 8
// bits.
struct BmpCase {
    const char* name;
    Layout layout;
    bool greyPalette;
    const char* conversion;
};

class BmpLayouts : public ::testing::TestWithParam<BmpCase> {};

TEST_P(BmpLayouts, ReadAsTheDrawingsGrey) {
    // A copy, because the parameter is const and the palette is added below.
    BmpCase c = GetParam();
    Layout& layout = c.layout;
    // Zero means direct colour. At 8 bits only 6 of the possible 256 entries are stored, so the
    // reader has to go by the header's palette count to find the right colours.
    const int entries = layout.bits <= 8 ? (layout.bits == 8 ? 6 : 1 << layout.bits) : 0;
    if (entries > 0) layout.palette = paletteOf(entries, c.greyPalette);
    std::vector<uint8_t> pixels;
    if (layout.compression == 1 || layout.compression == 2)
        pixels = runLengthIndices(layout.compression == 2, entries);
    else if (entries > 0)
        pixels = packedIndices(layout.bits, entries, layout.topDown);
    else
        pixels = directPixels(layout.bits, layout.topDown, layout.masks[3] != 0);
    const std::vector<uint8_t> file = bmpFile(layout, kWidth, kHeight, pixels);
    const ReadResult read = decodeImage(file.data(), file.size());
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.format, "BMP");
    ASSERT_EQ(read.image.width, kWidth);
    ASSERT_EQ(read.image.height, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t expected = 0;
            if (entries > 0) {
                expected = lumaOf(layout.palette[indexAt(x, y, entries)]);
            } else if (layout.bits == 16) {
                const Rgb colour = colourAt(x, y);
                // The file holds only the shortened channels, so the expected grey is built from
                // those widened again, not from the drawing's full colour.
                expected = lumaOf({scaled(colour.r >> 3, 31), scaled(colour.g >> 2, 63), scaled(colour.b >> 3, 31)});
            } else {
                expected = lumaOf(colourAt(x, y));
            }
            // Pixels are expected top row first and without padding, whichever way the file stored
            // them.
            ASSERT_EQ(read.image.pixels[y * kWidth + x], expected) << "at " << x << ", " << y;
        }
    }
    EXPECT_EQ(read.conversion, c.conversion);
    // 19685 and 39370 per metre times 0.0254 are 499.999 and 999.998. The two axes differ so that
    // a swap would show.
    EXPECT_EQ(read.resolution, (Resolution{500, 1000}));
    // The header claim agrees with the file.
    const ImageClaim claim = claimImage(file.data(), file.size(), file.size());
    EXPECT_TRUE(claim.recognised && claim.known);
    EXPECT_EQ(claim.width, uint64_t{kWidth});
    EXPECT_EQ(claim.height, uint64_t{kHeight});
}

Layout layoutOf(int bits, uint32_t compression, uint32_t header = 40, bool topDown = false,
                std::array<uint32_t, 4> masks = {}) {
    Layout layout;
    layout.bits = bits;
    layout.compression = compression;
    layout.headerSize = header;
    layout.topDown = topDown;
    layout.masks = masks;
    // 500 and 1000 ppi, as scanners write them.
    layout.perMetreX = 19685;
    layout.perMetreY = 39370;
    return layout;
}

constexpr const char* kPaletteGrey = "palette expanded";
constexpr const char* kPaletteColour = "palette expanded, RGB converted to grey (BT.601)";
constexpr const char* kRgb = "RGB converted to grey (BT.601)";
constexpr const char* kRgba = "RGB converted to grey (BT.601), alpha dropped";

// The case names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BmpLayouts,
    ::testing::Values(
        BmpCase{"OneBitGrey", layoutOf(1, 0), true, kPaletteGrey},
        BmpCase{"FourBitColour", layoutOf(4, 0), false, kPaletteColour},
        BmpCase{"EightBitGrey", layoutOf(8, 0), true, kPaletteGrey},
        BmpCase{"EightBitColourTopDown", layoutOf(8, 0, 40, true), false, kPaletteColour},
        BmpCase{"Rle8", layoutOf(8, 1), false, kPaletteColour},
        BmpCase{"Rle4", layoutOf(4, 2), true, kPaletteGrey},
        BmpCase{"TwentyFourBit", layoutOf(24, 0), false, kRgb},
        BmpCase{"TwentyFourBitTopDown", layoutOf(24, 0, 40, true), false, kRgb},
        BmpCase{"ThirtyTwoBit", layoutOf(32, 0), false, kRgb},
        BmpCase{"ThirtyTwoBitFieldsWithAlpha",
                layoutOf(32, 3, 108, false, {0xff0000, 0xff00, 0xff, 0xff000000}), false, kRgba},
        BmpCase{"SixteenBit565", layoutOf(16, 3, 40, false, {0xf800, 0x07e0, 0x001f, 0}), false, kRgb}),
    [](const ::testing::TestParamInfo<BmpCase>& info) { return std::string(info.param.name); });

TEST(Bmp, CoreHeaderOfOs2) {
    Layout layout = layoutOf(24, 0, 12);
    const std::vector<uint8_t> file = bmpFile(layout, kWidth, kHeight, directPixels(24, false, false));
    const ReadResult read = decodeImage(file.data(), file.size());
    ASSERT_TRUE(read.ok) << read.error;
    // The two opposite corners are enough to catch rows read in the wrong order or with the wrong
    // padding.
    EXPECT_EQ(read.image.pixels[0], lumaOf(colourAt(0, 0)));
    EXPECT_EQ(read.image.pixels.back(), lumaOf(colourAt(kWidth - 1, kHeight - 1)));
    // The core header has no resolution.
    EXPECT_FALSE(read.resolution.known());
}

// A move (0 2 dx dy) and an end of row leave pixels at index 0.
TEST(Bmp, RunLengthMovesLeaveIndexZero) {
    Layout layout = layoutOf(8, 1);
    layout.palette = {{10, 10, 10}, {100, 100, 100}, {200, 200, 200}};
    // Bottom row: four of index 1; top row: move right by 2, two of index 2.
    const std::vector<uint8_t> runs = {4, 1, 0, 0, 0, 2, 2, 0, 2, 2, 0, 1};
    const std::vector<uint8_t> file = bmpFile(layout, 4, 2, runs);
    const ReadResult read = decodeImage(file.data(), file.size());
    ASSERT_TRUE(read.ok) << read.error;
    // Top row first: the two skipped pixels show entry 0, grey 10, then come the two of index 2.
    EXPECT_EQ(read.image.pixels, (std::vector<uint8_t>{10, 10, 200, 200, 100, 100, 100, 100}));
}

// The reason is a part of the expected error, not its full text.
struct DamagedBmp {
    const char* name;
    std::vector<uint8_t> file;
    const char* reason;
};

std::vector<DamagedBmp> damagedFiles() {
    std::vector<DamagedBmp> cases;
    Layout rgb = layoutOf(24, 0);
    std::vector<uint8_t> whole = bmpFile(rgb, kWidth, kHeight, directPixels(24, false, false));
    // The last row ends in 3 padding bytes, so cutting 5 also takes 2 bytes of the last pixel.
    cases.push_back({"CutShort", {whole.begin(), whole.end() - 5}, "truncated BMP data"});
    // 30 bytes leave 16 of the 40-byte info header, ending just before the compression field.
    cases.push_back({"HeaderCut", {whole.begin(), whole.begin() + 30}, "truncated BMP data"});
    Layout palette = layoutOf(8, 1);
    palette.palette = paletteOf(3, true);
    cases.push_back({"RunPastTheRow", bmpFile(palette, 4, 2, {5, 1, 0, 1}), "past the end of its row"});
    // The palette has three entries, so index 7 has no colour.
    cases.push_back({"IndexBeyondThePalette", bmpFile(palette, 2, 1, {2, 7, 0, 1}), "beyond the palette"});
    // The data stops after the first of two rows, with no 0 1 to end the image.
    cases.push_back({"RunsEndEarly", bmpFile(palette, 4, 2, {4, 1, 0, 0}), "truncated BMP data"});
    cases.push_back({"MovePastTheImage", bmpFile(palette, 4, 2, {0, 2, 9, 0, 0, 1}), "a move past the image"});
    // Thousands of rows from a few bytes of moves.
    cases.push_back({"HugeFromFewRuns", bmpFile(palette, 30000, 4000, {0, 1}), "too large for its data"});
    Layout unknown = layoutOf(24, 4);  // JPEG inside a BMP
    cases.push_back({"CompressionNotRead", bmpFile(unknown, kWidth, kHeight, directPixels(24, false, false)),
                     "unsupported BMP"});
    std::vector<uint8_t> negative = whole;
    // The width is at offset 14 + 4 = 18, low byte first, so byte 21 holds its sign.
    negative[18 + 3] = 0x80;  // the width's sign bit
    cases.push_back({"NegativeWidth", negative, "negative width"});
    std::vector<uint8_t> large = whole;
    large[18] = 0x00;
    large[19] = 0x10;
    large[20] = 0x00;  // 4096 columns
    cases.push_back({"LargerThanItsPixels", large, "truncated BMP data"});
    Layout fields = layoutOf(32, 3);
    fields.masks = {0x00ff0000, 0x0000f0f0, 0x000000ff, 0};  // green's bits in two runs
    cases.push_back({"MaskInTwoRuns", bmpFile(fields, 1, 1, {0, 0, 0, 0}), "colour masks"});
    fields.masks = {0x00ff0000, 0, 0x000000ff, 0};
    cases.push_back({"ChannelWithoutMask", bmpFile(fields, 1, 1, {0, 0, 0, 0}), "colour masks"});
    // layoutOf leaves the palette empty, so the pixels start at 54, right behind the header.
    cases.push_back({"NoPaletteBeforeThePixels", bmpFile(layoutOf(8, 0), 4, 1, {0, 0, 0, 0}),
                     "no palette before the pixels"});
    return cases;
}

// A failed read must give the reason on a single line and leave no pixels behind. The checks don't
// stop the loop, so one failing case doesn't hide the rest.
TEST(Bmp, DamagedFilesGiveOneLine) {
    for (const DamagedBmp& c : damagedFiles()) {
        const ReadResult read = decodeImage(c.file.data(), c.file.size());
        EXPECT_FALSE(read.ok) << c.name;
        EXPECT_NE(read.error.find(c.reason), std::string::npos) << c.name << ": " << read.error;
        EXPECT_EQ(read.error.find('\n'), std::string::npos) << c.name;
        EXPECT_TRUE(read.image.pixels.empty()) << c.name;
    }
}

// The two letters alone must not be enough for the signature check or the codec lookup to take the
// bytes as a BMP.
TEST(Bmp, TextStartingWithBmIsNoImage) {
    const std::string text = "BM is the start of this line, and of nothing else";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    EXPECT_FALSE(hasImageSignature(bytes, text.size()));
    EXPECT_EQ(codecOf(bytes, text.size()), nullptr);
}

}  // namespace
}  // namespace talvik::io
