// Reading and writing image files: round trips, conversions to grey, and
// damaged or foreign files.
#include "imageio/image_io.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_files.h"

namespace talvik::io {
namespace {

using test::encodedPicture;
using test::expectFails;
using test::kWrittenExtensions;
using test::pictureImage;
using test::readBytes;
using test::readOk;
using test::tempPath;
using test::writeBytes;

// ---- Round trips ---------------------------------------------------------

struct LosslessCase {
    // Becomes the last part of the test's name, through the lambda given to
    // INSTANTIATE_TEST_SUITE_P, so it must be unique in the table and hold only letters, digits
    // and underscores.
    const char* name;
    // Ends the path handed to writeImage, which picks the format from it. The upper-case entries
    // require that choice to ignore case.
    const char* extension;
};

class LosslessRoundTrip : public ::testing::TestWithParam<LosslessCase> {};

// Writes a picture, reads it back and compares size and pixels exactly, which only a lossless
// format can pass. The empty conversion text shows that the reader found 8-bit grey samples and
// had nothing to convert.
TEST_P(LosslessRoundTrip, GivesTheSamePixels) {
    // An odd width, so that row padding or strides would show.
    const GreyImage image = pictureImage(157, 93);
    const std::string path = tempPath(std::string("round.") + GetParam().extension);
    std::string error;
    ASSERT_TRUE(writeImage(path, image, error)) << error;
    const ReadResult read = readOk(path);
    EXPECT_EQ(read.image.width, 157);
    EXPECT_EQ(read.image.height, 93);
    EXPECT_EQ(read.image.pixels, image.pixels);
    EXPECT_EQ(read.conversion, "");
}

// The TIFF rows exist only in builds with TIFF support. The comma after the last row before the
// #if is valid with or without them, and the array's length follows from the rows compiled in.
const LosslessCase kLosslessCases[] = {{"png", "png"}, {"PNG", "PNG"}, {"pgm", "pgm"},
#if defined(TALVIK_HAVE_TIFF)
                                       {"tif", "tif"}, {"tiff", "TIFF"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Formats, LosslessRoundTrip, ::testing::ValuesIn(kLosslessCases),
                         [](const auto& info) { return std::string(info.param.name); });

// JPEG is lossy, so the pixels are compared by their mean absolute difference instead of one by
// one.
TEST(ImageRoundTrip, JpegIsNearTheOriginal) {
    const GreyImage image = pictureImage(160, 120);
    for (const char* extension : {"jpg", "jpeg"}) {
        const std::string path = tempPath(std::string("near.") + extension);
        std::string error;
        ASSERT_TRUE(writeImage(path, image, error)) << error;
        const ReadResult read = readOk(path);
        // The size checks are ASSERTs because the loop below indexes the pixels read by the count
        // of those written; going on with a smaller image would read past its end.
        ASSERT_EQ(read.image.width, 160);
        ASSERT_EQ(read.image.height, 120);
        EXPECT_EQ(read.conversion, "");
        double sum = 0;
        for (size_t i = 0; i < image.pixels.size(); ++i)
            sum += std::abs(int{read.image.pixels[i]} - int{image.pixels[i]});
        // For 160 x 120 = 19200 pixels the differences may add up to just under 38400. The sum is
        // a double, so the division keeps its fraction.
        EXPECT_LT(sum / image.pixels.size(), 2.0) << "mean difference at quality 95";
    }
}

// Copies the bytes of a real PNG to a name ending in .jpg. A reader that went by the name would
// hand them to the JPEG decoder and fail.
TEST(ImageRoundTrip, FormatComesFromTheContentNotTheName) {
    const GreyImage image = pictureImage(40, 30);
    const std::string png = tempPath("really_png.png");
    std::string error;
    ASSERT_TRUE(writePng(png, image.pixels.data(), 40, 30, 1, error)) << error;
    const std::string misnamed = tempPath("really_png.jpg");
    writeBytes(misnamed, readBytes(png));
    EXPECT_EQ(readOk(misnamed).image.pixels, image.pixels);
}

// The colours are stored as they are and weighted only on reading, which is why the conversion
// text appears in the read result.
TEST(ImageRoundTrip, RgbPngIsWrittenAndReadAsLuma) {
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
    const std::string path = tempPath("rgb_written.png");
    std::string error;
    ASSERT_TRUE(writePng(path, rgb.data(), 2, 2, 3, error)) << error;
    const ReadResult read = readOk(path);
    EXPECT_EQ(read.image.pixels, (std::vector<uint8_t>{76, 150, 29, 18}));
    EXPECT_EQ(read.conversion, "RGB converted to grey (BT.601)");
}

// ---- Conversions to grey --------------------------------------------------

// 0.299 R + 0.587 G + 0.114 B rounded to nearest: 76.245, 149.685, 29.07,
// 18.15, a half (28.5, up to 29) and white.
const std::vector<uint16_t> kRgb8 = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 0, 0, 250, 255, 255, 255};
// One entry for each RGB triple of kRgb8, in order, shared by the PNG and PPM tests at 8 and 16
// bits. The fifth, 28.5 to 29, tells rounding half up from cutting off or rounding half to even,
// which both give 28.
const std::vector<uint8_t> kLuma = {76, 150, 29, 18, 29, 255};

TEST(GreyConversion, ColourPngUsesTheBt601Weights) {
    const std::string path = tempPath("rgb8.png");
    test::writeRawPng(path, 3, 2, PNG_COLOR_TYPE_RGB, 8, kRgb8);
    const ReadResult read = readOk(path);
    EXPECT_EQ(read.image.pixels, kLuma);
    EXPECT_EQ(read.conversion, "RGB converted to grey (BT.601)");
}

TEST(GreyConversion, ColourPpmUsesTheBt601Weights) {
    // The "# c" line between the type and the size makes the header parser skip a comment before
    // it finds the width.
    std::vector<uint8_t> bytes = {'P', '6', '\n', '#', ' ', 'c', '\n', '3', ' ', '2', '\n', '2', '5', '5', '\n'};
    for (uint16_t v : kRgb8) bytes.push_back(static_cast<uint8_t>(v));
    const std::string path = tempPath("rgb8.ppm");
    writeBytes(path, bytes);
    const ReadResult read = readOk(path);
    EXPECT_EQ(read.image.pixels, kLuma);
    EXPECT_EQ(read.conversion, "RGB converted to grey (BT.601)");
}

TEST(GreyConversion, SixteenBitColourIsWeightedThenReducedOnce) {
    std::vector<uint16_t> rgb16;
    // Multiplying by 257 repeats the byte in both halves, 10 (0x0a) becoming 2570 (0x0a0a), and
    // takes 255 to exactly 65535. Each sample is thus the same fraction of full scale as before,
    // and kLuma stays the right answer.
    for (uint16_t v : kRgb8) rgb16.push_back(static_cast<uint16_t>(v * 257));
    const std::string png = tempPath("rgb16.png");
    test::writeRawPng(png, 3, 2, PNG_COLOR_TYPE_RGB, 16, rgb16);
    const ReadResult fromPng = readOk(png);
    // The fifth pixel is the sensitive one: 0.114 x 64250 = 7324.5, which is 28.5 on the 8-bit
    // scale and must give 29. Cutting the weighted sum down to 7324 before the reduction would
    // give 28.
    EXPECT_EQ(fromPng.image.pixels, kLuma);
    EXPECT_EQ(fromPng.conversion, "RGB converted to grey (BT.601), 16-bit samples reduced to 8 bits");

    std::vector<uint8_t> bytes = {'P', '6', ' ', '3', ' ', '2', ' ', '6', '5', '5', '3', '5', '\n'};
    // A maxval above 255 means two bytes a sample in PNM, the high byte first.
    for (uint16_t v : rgb16) {
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v & 0xff));
    }
    const std::string ppm = tempPath("rgb16.ppm");
    writeBytes(ppm, bytes);
    EXPECT_EQ(readOk(ppm).image.pixels, kLuma);
}

// (v * 255 + 32767) / 65535: 128 is below one half of a step, 129 above;
// 32767 and 32768 lie either side of 127.5.
const std::vector<uint16_t> kGrey16 = {0, 128, 129, 32767, 32768, 65535};
// Worked through the formula: 129 * 255 + 32767 = 65662, which divided by 65535 gives 1, while 128
// gives 65407 and so 0. The 129 tells rounding from merely dropping the low byte, which would give
// 0 for it too.
const std::vector<uint8_t> kGrey16As8 = {0, 0, 1, 127, 128, 255};

TEST(GreyConversion, SixteenBitGreyPngIsRounded) {
    const std::string path = tempPath("grey16.png");
    test::writeRawPng(path, 6, 1, PNG_COLOR_TYPE_GRAY, 16, kGrey16);
    const ReadResult read = readOk(path);
    EXPECT_EQ(read.image.pixels, kGrey16As8);
    EXPECT_EQ(read.conversion, "16-bit samples reduced to 8 bits");
}

TEST(GreyConversion, SixteenBitPgmIsRounded) {
    std::vector<uint8_t> bytes = {'P', '5', '\n', '6', ' ', '1', '\n', '6', '5', '5', '3', '5', '\n'};
    for (uint16_t v : kGrey16) {
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v & 0xff));
    }
    const std::string path = tempPath("grey16.pgm");
    writeBytes(path, bytes);
    const ReadResult read = readOk(path);
    EXPECT_EQ(read.image.pixels, kGrey16As8);
    EXPECT_EQ(read.conversion, "16-bit samples reduced to 8 bits");
}

TEST(GreyConversion, PgmWithAnotherMaxvalIsScaled) {
    // maxval 1000 (two bytes a sample) and maxval 15 (one byte).
    const std::string wide = tempPath("maxval1000.pgm");
    writeBytes(wide, {'P', '5', ' ', '3', ' ', '1', ' ', '1', '0', '0', '0', '\n', 0, 1, 0, 2, 0x03, 0xe8});
    const ReadResult w = readOk(wide);
    // The samples are 1, 2 and 1000 (0x03e8). Scaled by 255 / 1000 they are 0.255, 0.51 and 255,
    // so the first two fall on either side of a half.
    EXPECT_EQ(w.image.pixels, (std::vector<uint8_t>{0, 1, 255}));
    EXPECT_EQ(w.conversion, "16-bit samples (maxval 1000) reduced to 8 bits");
    const std::string narrow = tempPath("maxval15.pgm");
    writeBytes(narrow, {'P', '5', ' ', '3', ' ', '1', ' ', '1', '5', '\n', 0, 7, 15});
    const ReadResult n = readOk(narrow);
    // 7 * 255 / 15 is exactly 119, so no rounding is involved here.
    EXPECT_EQ(n.image.pixels, (std::vector<uint8_t>{0, 119, 255}));
    EXPECT_EQ(n.conversion, "samples scaled from maxval 15 to 255");
}

TEST(GreyConversion, PalettePngIsExpanded) {
    const std::vector<test::PaletteEntry> colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};
    const std::string path = tempPath("palette.png");
    // The samples are palette indexes, here in reverse order, so that the result shows the lookup:
    // index 3 is (10, 20, 30) and gives 18, index 0 is red and gives 76.
    test::writeRawPng(path, 4, 1, PNG_COLOR_TYPE_PALETTE, 8, {3, 2, 1, 0}, false, colours);
    const ReadResult read = readOk(path);
    EXPECT_EQ(read.image.pixels, (std::vector<uint8_t>{18, 29, 150, 76}));
    EXPECT_EQ(read.conversion, "palette expanded, RGB converted to grey (BT.601)");
    // A palette of greys needs no colour conversion.
    const std::string greys = tempPath("grey_palette.png");
    // At 2 bits the three indexes share one byte and must be unpacked before the lookup. Index 2
    // is white, 0 black and 1 the grey of 100.
    test::writeRawPng(greys, 3, 1, PNG_COLOR_TYPE_PALETTE, 2, {2, 0, 1}, false,
                      {{0, 0, 0}, {100, 100, 100}, {255, 255, 255}});
    const ReadResult g = readOk(greys);
    EXPECT_EQ(g.image.pixels, (std::vector<uint8_t>{255, 0, 100}));
    EXPECT_EQ(g.conversion, "palette expanded");
}

TEST(GreyConversion, AlphaIsDropped) {
    const std::string grey = tempPath("grey_alpha.png");
    // Samples alternate grey and alpha. The first pixel is fully transparent and must still come
    // out as 40: alpha is discarded, with no blending against a background.
    test::writeRawPng(grey, 2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {40, 0, 200, 255});
    const ReadResult g = readOk(grey);
    EXPECT_EQ(g.image.pixels, (std::vector<uint8_t>{40, 200}));
    EXPECT_EQ(g.conversion, "alpha dropped");
    const std::string rgba = tempPath("rgba16.png");
    // Red with an alpha of 1000 out of 65535 is almost transparent, yet must give the 76 of opaque
    // red. Blending would bring it close to the background instead.
    test::writeRawPng(rgba, 1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, {65535, 0, 0, 1000});
    const ReadResult c = readOk(rgba);
    EXPECT_EQ(c.image.pixels, (std::vector<uint8_t>{76}));
    EXPECT_EQ(c.conversion,
              "RGB converted to grey (BT.601), 16-bit samples reduced to 8 bits, alpha dropped");
}

TEST(GreyConversion, LowBitGreyPngIsExpanded) {
    const std::string path = tempPath("grey2.png");
    // Two bits hold 0 to 3, and 255 / 3 = 85 is the step between the expanded values. Five pixels
    // take 10 bits, so the row ends inside its second byte.
    test::writeRawPng(path, 5, 1, PNG_COLOR_TYPE_GRAY, 2, {0, 1, 2, 3, 1});
    const ReadResult read = readOk(path);
    EXPECT_EQ(read.image.pixels, (std::vector<uint8_t>{0, 85, 170, 255, 85}));
    EXPECT_EQ(read.conversion, "2-bit samples expanded to 8 bits");
}

TEST(GreyConversion, InterlacedPngGivesTheSamePixels) {
    const int w = 37, h = 23;
    const std::vector<uint8_t> picture = test::testPicture(w, h);
    const std::string path = tempPath("interlaced.png");
    // Neither 37 nor 23 is a multiple of 8, the size of the interlacing pattern, so the passes end
    // in incomplete tiles. The writer takes 16-bit samples at every depth, hence the widened copy
    // of the picture.
    test::writeRawPng(path, w, h, PNG_COLOR_TYPE_GRAY, 8, std::vector<uint16_t>(picture.begin(), picture.end()),
                      true);
    EXPECT_EQ(readOk(path).image.pixels, picture);
}

TEST(GreyConversion, ColourJpegIsNearTheLuma) {
    // Blocks of one colour, 4:4:4 at quality 100: the decoder's luma stays
    // within a step or two of the exact weights.
    const int w = 32, h = 16;
    const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {200, 150, 40}};
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) rgb.push_back(colours[(x / 8) % 4][c]);
    const std::string path = tempPath("colour.jpg");
    test::writeRawJpeg(path, w, h, 3, rgb, 100);
    const ReadResult read = readOk(path);
    EXPECT_EQ(read.conversion, "RGB converted to grey (BT.601)");
    // The fourth entry is not used: the loop stops after three blocks, and the mixed colour is
    // checked on its own below.
    const int expected[4] = {76, 150, 29, 0};
    for (int block = 0; block < 3; ++block) {
        // Row 8 and column block * 8 + 4, that is 4, 12 and 20, lie inside blocks of a single
        // colour, away from the vertical edges between colours.
        const int v = read.image.pixels[static_cast<size_t>(8) * w + block * 8 + 4];
        EXPECT_NEAR(v, expected[block], 2) << "block " << block;
    }
    // Column 28 lies in the fourth block, of colour (200, 150, 40). The expected value is (59800 +
    // 88050 + 4560 + 500) / 1000 = 152 in integer arithmetic, where the 500 rounds to nearest.
    EXPECT_NEAR(read.image.pixels[8 * w + 28], (299 * 200 + 587 * 150 + 114 * 40 + 500) / 1000, 2);
}

TEST(GreyConversion, CmykJpegIsReadWithInvertedInks) {
    // With the Adobe marker, 255 means no ink: (255, 255, 255, 255) is
    // white, full cyan (0 with the others at 255) leaves green and blue.
    const int w = 16, h = 8;
    std::vector<uint8_t> cmyk;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The left 8 columns have no ink and the right 8 full cyan, so the colour changes on a
            // block edge. Columns 3 and 12 are checked below, one in each half.
            const uint8_t c = x < 8 ? 255 : 0;
            cmyk.insert(cmyk.end(), {c, 255, 255, 255});
        }
    const std::string path = tempPath("cmyk.jpg");
    test::writeRawJpeg(path, w, h, 4, cmyk, 100);
    const ReadResult read = readOk(path);
    EXPECT_EQ(read.conversion, "CMYK converted to grey (BT.601)");
    EXPECT_NEAR(read.image.pixels[4 * w + 3], 255, 2);
    // Green and blue at 255 without red give (149685 + 29070 + 500) / 1000 = 179.
    EXPECT_NEAR(read.image.pixels[4 * w + 12], (587 * 255 + 114 * 255 + 500) / 1000, 3);
}

// ---- Damaged, foreign and missing files -----------------------------------

TEST(DamagedFiles, TruncatedPngFails) {
    const std::vector<uint8_t> bytes = encodedPicture("png");
    // Cut in the header, in the image data, and only the closing chunk.
    for (size_t keep : {size_t{12}, size_t{40}, bytes.size() / 2, bytes.size() - 12, bytes.size() - 1}) {
        SCOPED_TRACE(keep);
        // The signature and header chunk take 33 bytes, so 12 ends inside the header and 40 just
        // after it. The closing chunk is 12 bytes long: without it all the image data is there,
        // and the file must still be refused.
        expectFails(decodeImage(bytes.data(), keep), "truncated PNG data");
    }
}

TEST(DamagedFiles, CorruptPngFails) {
    std::vector<uint8_t> bytes = encodedPicture("png");
    bytes[bytes.size() / 2] ^= 0x55;  // inside the image data: its checksum fails
    // The length is unchanged, so the reason must be corruption and not truncation.
    expectFails(decodeImage(bytes.data(), bytes.size()), "corrupt PNG data");
}

TEST(DamagedFiles, TruncatedJpegFails) {
    const std::vector<uint8_t> bytes = encodedPicture("jpg");
    // Three bytes hold little more than the start marker, and the last cut removes just the
    // two-byte end marker.
    for (size_t keep : {size_t{3}, size_t{100}, bytes.size() / 2, bytes.size() - 2}) {
        SCOPED_TRACE(keep);
        const ReadResult result = decodeImage(bytes.data(), keep);
        EXPECT_FALSE(result.ok);
        // The wording may differ with the place of the cut, so only the part common to the JPEG
        // reasons is required. The cut at half the file, which falls among the coded data, is held
        // to the exact reason below.
        EXPECT_NE(result.error.find("JPEG data"), std::string::npos) << result.error;
    }
    expectFails(decodeImage(bytes.data(), bytes.size() / 2), "truncated JPEG data");
}

TEST(DamagedFiles, TruncatedPnmFails) {
    // Cut inside the signatures (and TIFF's in tiff_image_io_test.cpp).
    const std::vector<uint8_t> png = encodedPicture("png");
    // Five of the eight signature bytes must be enough to call this a cut PNG instead of an
    // unknown format.
    expectFails(decodeImage(png.data(), 5), "truncated PNG data");
    const std::vector<uint8_t> pgm = encodedPicture("pgm");
    // One missing sample byte leaves the header whole, so the reason names the data; six bytes
    // stop before the header is complete, and the reason names the header.
    expectFails(decodeImage(pgm.data(), pgm.size() - 1), "truncated PGM data");
    expectFails(decodeImage(pgm.data(), 6), "truncated PGM header");
}

TEST(DamagedFiles, BadPnmHeadersFail) {
    struct Case {
        // Built from a literal, so it stops at the first zero byte. A case that needs one inside
        // must be built with an explicit length.
        std::string bytes;
        const char* reason;
    };
    // The three sizes called too large fail differently: a number beyond 64 bits, which must not
    // wrap to a small one; a side above 32767; and 20000 x 20000, whose sides are allowed but
    // whose 400 million pixels are not. In "255x" the whitespace that must end the maxval is
    // missing, and \xc8 is a sample of 200 under a maxval of 100.
    const Case cases[] = {
        {"P5\n2 2\n0\n....", "maxval 0"},
        {"P5\n2 2\n70000\n....", "maxval 70000"},
        {"P5\n0 2\n255\n", "no pixels"},
        {"P5\nx 2\n255\n....", "corrupt PGM header"},
        {"P5\n2 2\n255x....", "corrupt PGM header"},
        {"P5\n99999999999999999999 2\n255\n", "too large"},
        {"P5\n40000 10\n255\n", "too large"},
        {"P5\n20000 20000\n255\n", "too large"},
        {"P5\n1 1\n100\n\xc8", "sample above maxval"},
        {"P2\n1 1\n255\n7\n", "unsupported PNM type P2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        expectFails(decodeImage(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.reason);
    }
}

TEST(DamagedFiles, OversizedPngIsRefusedBeforeDecoding) {
    // A valid header claiming 40000 x 10 pixels, and nothing else.
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                  0, 0, 0x9c, 0x40, 0, 0, 0, 10, 8, 0, 0, 0, 0};
    // A PNG chunk's checksum covers its type and data but not its length field: 4 + 13 = 17 bytes,
    // starting at offset 12.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, bytes.data() + 12, 17));
    for (int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<uint8_t>(crc >> shift));
    // No image data follows the header, so a reader that went on to decode would report
    // truncation. The size in the reason shows that the header alone decided.
    expectFails(decodeImage(bytes.data(), bytes.size()), "image too large (40000 x 10 pixels");
}

TEST(DamagedFiles, FilesTooShortForTheirSizeAreRefusedBeforeDecoding) {
    // Sizes above the default pixel limit, which a caller may raise: the
    // file must still hold what its header claims.
    const ReadLimits limits{uint64_t{1} << 28};
    // A PNG header of 20000 x 10000 grey pixels: within the size limits, but
    // no file of a few bytes can hold that much compressed data.
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                0, 0, 0x4e, 0x20, 0, 0, 0x27, 0x10, 8, 0, 0, 0, 0};
    // The checksum must be right, or the header would be refused as corrupt before its size was
    // considered.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + 12, 17));
    for (int shift : {24, 16, 8, 0}) png.push_back(static_cast<uint8_t>(crc >> shift));
    // 20000 x 10000 is 200 million pixels, under the raised limit of 2^28 (about 268 million), so
    // the limit cannot be what refuses it. The JPEG's 240 million below is under it as well.
    expectFails(decodeImage(png.data(), png.size(), limits), "truncated PNG data");

    // A baseline JPEG whose frame header is changed to 30000 x 8000 pixels:
    // its few hundred bytes cannot code that many blocks.
    const GreyImage small = pictureImage(16, 16);
    const std::string path = tempPath("small.jpg");
    std::string error;
    ASSERT_TRUE(writeJpeg(path, small, error)) << error;
    std::vector<uint8_t> jpeg = readBytes(path);
    bool patched = false;
    // The bound is i + 8 because the patch writes up to that byte.
    for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {  // start of a baseline frame
            // After the two marker bytes come a two-byte length and one byte of precision, then
            // height and width, high byte first. 8000 is stored as 0x1f 0x40 and 30000 as 0x75
            // 0x30.
            jpeg[i + 5] = 8000 >> 8;
            jpeg[i + 6] = 8000 & 0xff;
            jpeg[i + 7] = 30000 >> 8;
            jpeg[i + 8] = 30000 & 0xff;
            patched = true;
            break;
        }
    }
    // Without the patch the file would still be a valid 16 x 16 picture, and the check below would
    // say nothing about the claimed size.
    ASSERT_TRUE(patched);
    expectFails(decodeImage(jpeg.data(), jpeg.size(), limits), "truncated JPEG data");
}

TEST(DamagedFiles, ForeignAndEmptyFilesFail) {
    const std::string empty = tempPath("empty.png");
    writeBytes(empty, {});
    expectFails(readImage(empty), "empty file");
    const std::string text = tempPath("notes.png");
    const std::string words = "These are not pixels.\n";
    // The name ends in .png, but the content decides: text is an unknown format, while the GIF
    // signature below is recognised and named in the reason.
    writeBytes(text, std::vector<uint8_t>(words.begin(), words.end()));
    expectFails(readImage(text), "not an image file (unknown format)");
    const std::string gif = tempPath("picture.gif");
    writeBytes(gif, {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0});
    expectFails(readImage(gif), "unsupported image format (GIF");
    // A null pointer with length 0 must be answered like an empty file, without touching the
    // pointer.
    expectFails(decodeImage(nullptr, 0), "empty file");
}

TEST(DamagedFiles, MissingFilesAndFoldersFail) {
    expectFails(readImage(tempPath("does_not_exist.png")), "cannot open: No such file or directory");
    expectFails(readImage(::testing::TempDir()), "cannot open: Is a directory");
}

// Every cut and a few changed bytes of each format: a result or a reason,
// never a crash (the sanitizer build checks the memory accesses).
TEST(DamagedFiles, ManyDamagedVariantsNeverCrash) {
    for (const char* extension : kWrittenExtensions) {
        SCOPED_TRACE(extension);
        const std::vector<uint8_t> bytes = encodedPicture(extension);
        // Gives at most 97 cuts whatever the file's length: 9700 bytes make a step of 101. The + 1
        // keeps the step above zero for short files, where the loop would otherwise not end.
        const size_t step = bytes.size() / 97 + 1;
        for (size_t keep = 0; keep < bytes.size(); keep += step) {
            const ReadResult result = decodeImage(bytes.data(), keep);
            // Whether a given cut decodes is left open; what must hold is that pixels come with
            // success and only then, so a failure hands out no partial image.
            EXPECT_EQ(result.ok, !result.image.pixels.empty());
            if (!result.ok) {
                EXPECT_FALSE(result.error.empty());
            }
        }
        // A fixed seed, set again for each format, makes the same damage in every run, so a
        // failure can be repeated.
        uint32_t state = 12345;
        for (int trial = 0; trial < 60; ++trial) {
            std::vector<uint8_t> damaged = bytes;
            for (int k = 0; k < 3; ++k) {
                state = state * 1664525u + 1013904223u;
                // Mostly in the first bytes, where the headers are.
                const size_t limit = (trial % 2 == 0) ? std::min<size_t>(damaged.size(), 300) : damaged.size();
                // Flips one bit: the higher bits of the state choose the byte, bits 4 to 6 the bit
                // within it. Two flips may hit the same bit and cancel out, and others may do no
                // harm, so success is a legitimate outcome here.
                damaged[(state >> 8) % limit] ^= static_cast<uint8_t>(1u << ((state >> 4) % 8));
            }
            const ReadResult result = decodeImage(damaged.data(), damaged.size());
            if (result.ok) {
                // Damage may change the size in a header and still decode. The pixel count must
                // then match the size reported, since callers index by width and height.
                EXPECT_EQ(result.image.pixels.size(),
                          static_cast<size_t>(result.image.width) * result.image.height);
            } else {
                EXPECT_FALSE(result.error.empty());
            }
        }
    }
}

TEST(DamagedFiles, LibrariesPrintNothing) {
    std::vector<uint8_t> jpeg = encodedPicture("jpg");
    std::vector<uint8_t> png = encodedPicture("png");
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // The results are ignored: only the output matters. By default libjpeg and libpng write their
    // messages to stderr, and the cuts, half the JPEG and the last 20 bytes of the PNG, give both
    // something to complain about.
    decodeImage(jpeg.data(), jpeg.size() / 2);
    decodeImage(png.data(), png.size() - 20);
    // Both captures are ended before anything is compared, so that a failure message from the
    // checks below is not swallowed.
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

// ---- Writing --------------------------------------------------------------

TEST(Writing, ReportsWhatFails) {
    const GreyImage image = pictureImage(8, 8);
    std::string error;
    EXPECT_FALSE(writeImage(tempPath("picture.bmp"), image, error));
    EXPECT_NE(error.find("unknown image file extension .bmp"), std::string::npos) << error;
    EXPECT_FALSE(writeImage(tempPath("picture"), image, error));
    EXPECT_NE(error.find("no file extension"), std::string::npos) << error;
    for (const char* extension : kWrittenExtensions) {
        const std::string path = tempPath(std::string("missing_folder/picture.") + extension);
        // Cleared so that the text left by the previous failure cannot satisfy the comparison.
        error.clear();
        EXPECT_FALSE(writeImage(path, image, error)) << path;
        EXPECT_EQ(error, "cannot create: No such file or directory") << extension;
        const GreyImage empty;
        error.clear();
        // The folder exists this time, so the missing pixels are the only thing left to refuse.
        EXPECT_FALSE(writeImage(tempPath(std::string("empty.") + extension), empty, error));
        EXPECT_EQ(error, "no image to write") << extension;
    }
    // 4 x 4 pixels of 2 channels need 32 bytes and the picture has 64, so the channel count is the
    // only thing wrong with the call.
    EXPECT_FALSE(writePng(tempPath("two.png"), image.pixels.data(), 4, 4, 2, error));
    EXPECT_NE(error.find("channel count 2"), std::string::npos) << error;
    // A picture with fewer pixels than its size says is not written.
    GreyImage shortImage = image;
    // Width and height still say 8 x 8. A writer that trusted them would read 54 bytes past the 10
    // that are left.
    shortImage.pixels.resize(10);
    EXPECT_FALSE(writeImage(tempPath("short.png"), shortImage, error));
}

TEST(Writing, ReplacesAnExistingFile) {
    const std::string path = tempPath("replaced.pgm");
    std::string error;
    ASSERT_TRUE(writeImage(path, pictureImage(50, 40), error));
    const GreyImage smaller = pictureImage(5, 4);
    ASSERT_TRUE(writeImage(path, smaller, error));
    // The second picture has 20 pixels against the first one's 2000, so the exact comparison shows
    // that the later write is the one that counts.
    EXPECT_EQ(readOk(path).image.pixels, smaller.pixels);
}

}  // namespace
}  // namespace talvik::io
