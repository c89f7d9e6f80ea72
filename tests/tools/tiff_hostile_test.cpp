// TIFF files made to hurt the reader: directories that claim far more than
// the file holds, strips libtiff would decode whole. Only in a build with
// libtiff.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "test_files.h"

namespace talvik::io {
namespace {

using Bytes = std::vector<uint8_t>;
using test::expectFails;
using test::readBytes;
using test::tempPath;

// ---- TIFF claims and damage ------------------------------------------------

struct TiffEntry {
    uint16_t tag, type;
    uint32_t count, value;
};

// A little-endian TIFF with one directory; values that do not fit in an
// entry are given as offsets the caller fills in.
Bytes tiffOf(const std::vector<TiffEntry>& entries, const Bytes& tail) {
    Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto add16 = [&](uint32_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto add32 = [&](uint32_t v) {
        add16(v & 0xffff);
        add16(v >> 16);
    };
    add16(static_cast<uint32_t>(entries.size()));
    for (const TiffEntry& e : entries) {
        add16(e.tag);
        add16(e.type);
        add32(e.count);
        if (e.type == 3 && e.count == 1) {
            add16(e.value);
            add16(0);
        } else {
            add32(e.value);
        }
    }
    add32(0);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// 16384 x 16384 grey pixels in 256 x 256 tiles: 4096 tile offsets and
// byte counts after the directory.
Bytes tiledClaim(uint16_t compression, uint32_t tileBytes) {
    constexpr uint32_t kTiles = 64 * 64;
    constexpr uint32_t kDirectory = 8 + 2 + 10 * 12 + 4;
    const uint32_t offsets = kDirectory;
    const uint32_t counts = offsets + 4 * kTiles;
    const uint32_t data = counts + 4 * kTiles;
    Bytes tail;
    auto add32 = [&](uint32_t v) {
        for (int shift : {0, 8, 16, 24}) tail.push_back(static_cast<uint8_t>(v >> shift));
    };
    for (uint32_t i = 0; i < kTiles; ++i) add32(data);
    for (uint32_t i = 0; i < kTiles; ++i) add32(tileBytes);
    tail.insert(tail.end(), tileBytes + 16, 0);
    return tiffOf({{256, 4, 1, 16384}, {257, 4, 1, 16384}, {258, 3, 1, 8}, {259, 3, 1, compression},
                   {262, 3, 1, 1}, {277, 3, 1, 1}, {322, 4, 1, 256}, {323, 4, 1, 256},
                   {324, 4, kTiles, offsets}, {325, 4, kTiles, counts}},
                  tail);
}

// Each of these claims a 256-megapixel image in about 33 KB; each must be
// refused from its directory, before anything of the image's size is
// allocated (a child process measures the reader's peak memory).
TEST(TiffClaims, AreCheckedAgainstTheFileBeforeAllocating) {
    const struct {
        const char* name;
        Bytes file;
        const char* reason;
    } cases[] = {
        {"zero tile byte counts", tiledClaim(1, 0), "corrupt TIFF data (tile 0 has no data)"},
        {"uncompressed tiles of 8 bytes", tiledClaim(1, 8), "cannot hold 16384 x 16384 pixels"},
        {"deflate tiles of 8 bytes", tiledClaim(8, 8), "cannot hold 16384 x 16384 pixels"},
        {"PackBits tiles of 8 bytes", tiledClaim(32773, 8), "cannot hold 16384 x 16384 pixels"},
    };
    // 2^28 pixels, above the default limit but within what a caller may
    // allow: the claim is what refuses them.
    const ReadLimits limits{uint64_t{1} << 28};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.file.size(), 40000u);
        expectFails(decodeImage(c.file.data(), c.file.size(), limits), c.reason);
    }
}

// A single uncompressed strip whose byte count runs past the end of the
// file: libtiff warns that the count is bogus and guesses another from the
// image size. A guess is not the file; the warning is the error.
TEST(TiffClaims, ABogusStripByteCountIsAnError) {
    Bytes pixels(16 * 8, 100);
    const uint32_t data = 8 + 2 + 9 * 12 + 4;
    const Bytes file = tiffOf({{256, 4, 1, 16}, {257, 4, 1, 8}, {258, 3, 1, 8}, {259, 3, 1, 1},
                               {262, 3, 1, 1}, {273, 4, 1, data}, {277, 3, 1, 1}, {278, 4, 1, 8},
                               {279, 4, 1, 100000}},
                              pixels);
    expectFails(decodeImage(file.data(), file.size()), "StripByteCounts");
}

// Warnings about fields the pixels do not depend on leave the file good.
TEST(TiffClaims, AnUnknownPrivateTagIsNoDamage) {
    Bytes pixels(4 * 2, 50);
    const uint32_t data = 8 + 2 + 10 * 12 + 4;
    const Bytes file = tiffOf({{256, 4, 1, 4}, {257, 4, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 1},
                               {262, 3, 1, 1}, {273, 4, 1, data}, {277, 3, 1, 1}, {278, 4, 1, 2},
                               {279, 4, 1, 8}, {65000, 4, 1, 7}},
                              pixels);
    const ReadResult read = decodeImage(file.data(), file.size());
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.image.pixels, Bytes(8, 50));
}

// A TIFF of one 8-bit sample a pixel, opened for its rows to be written.
TIFF* openEightBitTiff(const std::string& path, int width, int height, uint16_t photometric,
                       uint32_t rowsPerStrip) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) return nullptr;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    return tiff;
}

// The RGBA reader works one strip at a time; a file stored bottom row
// first must still come out top row first, each band in its place.
TEST(TiffBands, ABottomUpFileInManyStripsComesOutUpright) {
    const std::string path = tempPath("bottom_up.tif");
    constexpr int kWidth = 7;
    constexpr int kHeight = 10;
    TIFF* tiff = openEightBitTiff(path, kWidth, kHeight, PHOTOMETRIC_MINISBLACK, 3);
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_BOTLEFT);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t row[kWidth];
        for (int x = 0; x < kWidth; ++x) row[x] = static_cast<uint8_t>(10 * y + x);
        TIFFWriteScanline(tiff, row, static_cast<uint32_t>(y), 0);
    }
    TIFFClose(tiff);
    const ReadResult read = readImage(path);
    ASSERT_TRUE(read.ok) << read.error;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Stored row y is shown as row kHeight - 1 - y.
            EXPECT_EQ(read.image.pixels[static_cast<size_t>(kHeight - 1 - y) * kWidth + x], 10 * y + x)
                << x << "," << y;
        }
    }
}

// One strip of 4200 x 1100 palette pixels would be 18 MB in the RGBA
// reader's four bytes a pixel; it is read row by row.
TEST(TiffBands, AOneStripPaletteImageIsReadWhole) {
    const std::string path = tempPath("one_strip_palette.tif");
    constexpr int kWidth = 4200;
    constexpr int kHeight = 1100;
    TIFF* tiff = openEightBitTiff(path, kWidth, kHeight, PHOTOMETRIC_PALETTE, kHeight);
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    std::vector<uint16_t> red(256, 0), green(256, 0), blue(256, 0);
    const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};
    for (int i = 0; i < 4; ++i) {
        red[i] = static_cast<uint16_t>(colours[i][0] * 257);
        green[i] = static_cast<uint16_t>(colours[i][1] * 257);
        blue[i] = static_cast<uint16_t>(colours[i][2] * 257);
    }
    TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    Bytes row(kWidth);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) row[x] = static_cast<uint8_t>((x + y / 7) % 4);
        TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0);
    }
    TIFFClose(tiff);
    const ReadResult read = readImage(path);
    ASSERT_TRUE(read.ok) << read.error;
    const uint8_t luma[4] = {76, 150, 29, 18};
    size_t wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (read.image.pixels[static_cast<size_t>(y) * kWidth + x] != luma[(x + y / 7) % 4])
                ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// Palette strips are read row by row, not by libtiff's RGBA reader, which
// would decode a single-strip image whole; the grey must be what that
// reader gives, for 8-bit colour maps (all entries below 256) and 16-bit
// ones, at every depth.
TEST(TiffBands, PaletteRowsGiveTheGreyOfLibtiffsRgbaReader) {
    constexpr int kWidth = 37;
    constexpr int kHeight = 9;
    for (const int bits : {1, 2, 4, 8}) {
        for (const bool sixteenBitMap : {false, true}) {
            SCOPED_TRACE("bits " + std::to_string(bits) + (sixteenBitMap ? ", 16-bit map" : ", 8-bit map"));
            const std::string path = tempPath("palette_rows.tif");
            TIFF* tiff = openEightBitTiff(path, kWidth, kHeight, PHOTOMETRIC_PALETTE, kHeight);
            ASSERT_NE(tiff, nullptr);
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
            const int entries = 1 << bits;
            std::vector<uint16_t> red(entries), green(entries), blue(entries);
            for (int i = 0; i < entries; ++i) {
                const int v = (i * 97 + 13) % 256;
                red[i] = static_cast<uint16_t>(sixteenBitMap ? v * 257 + 3 : v);
                green[i] = static_cast<uint16_t>(sixteenBitMap ? (255 - v) * 257 : 255 - v);
                blue[i] = static_cast<uint16_t>(sixteenBitMap ? ((v * 5) % 256) * 251 : (v * 5) % 256);
            }
            TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
            Bytes row((kWidth * bits + 7) / 8);
            for (int y = 0; y < kHeight; ++y) {
                for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 29 + y * 71);
                TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0);
            }
            TIFFClose(tiff);

            std::vector<uint32_t> raster(kWidth * kHeight);
            TIFF* reference = TIFFOpen(path.c_str(), "r");
            ASSERT_NE(reference, nullptr);
            ASSERT_TRUE(TIFFReadRGBAImageOriented(reference, kWidth, kHeight, raster.data(),
                                                  ORIENTATION_TOPLEFT, 0));
            TIFFClose(reference);
            const ReadResult read = readImage(path);
            ASSERT_TRUE(read.ok) << read.error;
            size_t wrong = 0;
            for (size_t i = 0; i < raster.size(); ++i) {
                const uint32_t r = TIFFGetR(raster[i]), g = TIFFGetG(raster[i]), b = TIFFGetB(raster[i]);
                const auto grey = static_cast<uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
                if (read.image.pixels[i] != grey) ++wrong;
            }
            EXPECT_EQ(wrong, 0u);
            EXPECT_NE(read.conversion.find("palette expanded"), std::string::npos);
        }
    }
}

// A YCbCr image in one deflate strip of 3 x 5000 x 5000 bytes from a file
// of a few kilobytes: libtiff would decode the strip whole.
TEST(TiffBands, AWholeStripFarLargerThanItsFileIsRefused) {
    const std::string path = tempPath("one_strip_ycbcr.tif");
    constexpr int kSide = 5000;
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kSide);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kSide);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kSide);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    Bytes row(3 * kSide);
    for (int x = 0; x < kSide; ++x) {
        row[3 * x] = 180;
        row[3 * x + 1] = 128;
        row[3 * x + 2] = 128;
    }
    for (int y = 0; y < kSide; ++y) TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0);
    TIFFClose(tiff);
    ASSERT_LT(readBytes(path).size(), 1000000u);
    expectFails(readImage(path), "unsupported TIFF (a strip of 75000000 decoded bytes");
}

}  // namespace
}  // namespace talvik::io
