// TIFF files through the image-file library: the layouts read as grey, and
// damaged or cut files. Only in a build with libtiff.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "tiff_files.h"

namespace talvik::io {
namespace {

using test::encodedPicture;
using test::expectFails;
using test::readOk;
using test::tempPath;

struct TiffCase {
    const char* name;
    int samples;
    int bits;
    int photometric;
    bool tiled;
    std::vector<uint16_t> data;  // 3 x 1 pixels
    std::vector<uint8_t> expected;
    const char* conversion;
};

class TiffLayouts : public ::testing::TestWithParam<TiffCase> {};

TEST_P(TiffLayouts, AreReadAsGrey) {
    const TiffCase& c = GetParam();
    const std::string path = tempPath(std::string("layout_") + c.name + ".tif");
    test::writeRawTiff(path, 3, 1, c.samples, c.bits, c.photometric, c.data, c.tiled,
                       {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}});
    const ReadResult read = readOk(path);
    EXPECT_EQ(read.image.pixels, c.expected);
    EXPECT_EQ(read.conversion, c.conversion);
}

INSTANTIATE_TEST_SUITE_P(
    Tiff, TiffLayouts,
    ::testing::Values(
        TiffCase{"grey8", 1, 8, PHOTOMETRIC_MINISBLACK, false, {0, 100, 255}, {0, 100, 255}, ""},
        TiffCase{"white_is_zero", 1, 8, PHOTOMETRIC_MINISWHITE, false, {0, 100, 255}, {255, 155, 0}, ""},
        TiffCase{"grey16", 1, 16, PHOTOMETRIC_MINISBLACK, false, {128, 32768, 65535}, {0, 128, 255},
                 "16-bit samples reduced to 8 bits"},
        TiffCase{"grey4", 1, 4, PHOTOMETRIC_MINISBLACK, false, {0, 5, 15}, {0, 85, 255},
                 "4-bit samples expanded to 8 bits"},
        TiffCase{"grey_alpha", 2, 8, PHOTOMETRIC_MINISBLACK, false, {10, 255, 20, 0, 30, 9}, {10, 20, 30},
                 "alpha dropped"},
        TiffCase{"rgb8", 3, 8, PHOTOMETRIC_RGB, false, {255, 0, 0, 0, 255, 0, 0, 0, 250}, {76, 150, 29},
                 "RGB converted to grey (BT.601)"},
        TiffCase{"rgb16", 3, 16, PHOTOMETRIC_RGB, false,
                 {65535, 0, 0, 0, 65535, 0, 2570, 5140, 7710}, {76, 150, 18},
                 "RGB converted to grey (BT.601), 16-bit samples reduced to 8 bits"},
        TiffCase{"grey8_tiled", 1, 8, PHOTOMETRIC_MINISBLACK, true, {0, 100, 255}, {0, 100, 255}, ""},
        TiffCase{"rgb8_tiled", 3, 8, PHOTOMETRIC_RGB, true, {255, 0, 0, 0, 255, 0, 10, 20, 30}, {76, 150, 18},
                 "RGB converted to grey (BT.601)"},
        TiffCase{"palette", 1, 8, PHOTOMETRIC_PALETTE, false, {3, 0, 1}, {18, 76, 150},
                 "palette expanded, RGB converted to grey (BT.601)"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Damaged files ---------------------------------------------------------

TEST(TiffDamage, TruncatedTiffFails) {
    const std::vector<uint8_t> tiff = encodedPicture("tif");
    // Cut in the header, the strips, and the directory at the end.
    for (size_t keep : {size_t{8}, tiff.size() / 2, tiff.size() - 16}) {
        SCOPED_TRACE(keep);
        expectFails(decodeImage(tiff.data(), keep), "truncated TIFF data");
    }
    // Cut inside the signature.
    expectFails(decodeImage(tiff.data(), 3), "truncated TIFF data");
}

TEST(TiffDamage, AStripPastTheEndIsRefusedBeforeDecoding) {
    // A size above the default pixel limit, which a caller may raise: the
    // file must still hold what its header claims.
    const ReadLimits limits{uint64_t{1} << 28};
    // A TIFF of 16000 x 16000 pixels whose one strip lies far past its end.
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto add16 = [&](uint32_t v) {
        tiff.push_back(static_cast<uint8_t>(v));
        tiff.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto add32 = [&](uint32_t v) {
        add16(v & 0xffff);
        add16(v >> 16);
    };
    const uint32_t entries[][3] = {{256, 4, 16000}, {257, 4, 16000},      {258, 3, 8},
                                   {259, 3, 1},     {262, 3, 1},          {273, 4, 1000000},
                                   {277, 3, 1},     {278, 4, 16000},      {279, 4, 256000000}};
    add16(9);
    for (const auto& e : entries) {
        add16(e[0]);
        add16(e[1]);
        add32(1);
        if (e[1] == 3) {
            add16(e[2]);
            add16(0);
        } else {
            add32(e[2]);
        }
    }
    add32(0);
    expectFails(decodeImage(tiff.data(), tiff.size(), limits), "truncated TIFF data (strip 0 lies beyond the end");
}

TEST(TiffDamage, LibtiffPrintsNothing) {
    std::vector<uint8_t> tiff = encodedPicture("tif");
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    decodeImage(tiff.data(), tiff.size() / 2);
    tiff[2] = 0x2b;  // a BigTIFF signature with a classic header after it
    decodeImage(tiff.data(), tiff.size());
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

// The writer of an extension in capitals (the rest of the codec table's
// choice in resolution_test.cpp).
TEST(CodecTable, TiffWriterIsChosenByAnExtensionInCapitals) {
    const GreyImage image{4, 4, std::vector<uint8_t>(16, 128)};
    std::string error;
    EXPECT_TRUE(writeImage(tempPath("UPPER.TIFF"), image, error)) << error;
    EXPECT_EQ(readImage(tempPath("UPPER.TIFF")).format, "TIFF");
}

}  // namespace
}  // namespace talvik::io
