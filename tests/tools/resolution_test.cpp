// The resolution through every writer and back through the readers, and
// the codec table's choice of writer by extension.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imageio/codec_table.h"
#include "imageio/image_io.h"
#include "test_files.h"

namespace talvik::io {
namespace {

using test::tempPath;

struct WriterCase {
    const char* extension;
    bool keepsResolution;
};

class ResolutionRoundTrip : public ::testing::TestWithParam<WriterCase> {};

TEST_P(ResolutionRoundTrip, IsReadAsWritten) {
    const WriterCase& c = GetParam();
    if (!codecForPath(std::string("x.") + c.extension)->writable())
        GTEST_SKIP() << c.extension << " is not written by this build";
    const GreyImage image{31, 17, test::testPicture(31, 17)};
    // A palm scanner's 500 ppi, a 1000 ppi record, and directions that
    // differ.
    for (const Resolution& resolution : {Resolution{500, 500}, Resolution{1000, 1000}, Resolution{600, 300}}) {
        const std::string path = tempPath(std::string("ppi.") + c.extension);
        std::string error;
        ASSERT_TRUE(writeImage(path, image, error, resolution)) << error;
        const ReadResult read = readImage(path);
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(read.resolution, c.keepsResolution ? resolution : Resolution{}) << c.extension;
    }
    // None written, none read.
    const std::string path = tempPath(std::string("none.") + c.extension);
    std::string error;
    ASSERT_TRUE(writeImage(path, image, error)) << error;
    EXPECT_FALSE(readImage(path).resolution.known()) << c.extension;
}

INSTANTIATE_TEST_SUITE_P(Writers, ResolutionRoundTrip,
                         ::testing::Values(WriterCase{"png", true}, WriterCase{"jpg", true},
                                           WriterCase{"tif", true}, WriterCase{"jp2", true},
                                           WriterCase{"pgm", false}),
                         [](const ::testing::TestParamInfo<WriterCase>& info) {
                             return std::string(info.param.extension);
                         });

// The colour writers of the overlays: PNG (libdeflate or zlib) and JPEG.
TEST(Resolution, ColourWritersKeepIt) {
    std::vector<uint8_t> rgb(13 * 9 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
    const Resolution resolution{500, 500};
    std::string error;
    const std::string png = tempPath("colour.png");
    ASSERT_TRUE(writePng(png, rgb.data(), 13, 9, 3, error, resolution)) << error;
    EXPECT_EQ(readImage(png).resolution, resolution);
    const std::string jpeg = tempPath("colour.jpg");
    ASSERT_TRUE(writeJpeg(jpeg, rgb.data(), 13, 9, 3, 90, error, resolution)) << error;
    EXPECT_EQ(readImage(jpeg).resolution, resolution);
}

// WSQ keeps it in its NISTCOM comment (PPI 500 in NIST's sample).
TEST(Resolution, WsqCommentGivesIt) {
    const ReadResult read = readImage(std::string(TALVIK_TEST_DATA_DIR) + "/wsq/img.wsq");
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.format, "WSQ");
    EXPECT_EQ(read.resolution, (Resolution{500, 500}));
}

TEST(CodecTable, WriterIsChosenByExtension) {
    const GreyImage image{4, 4, std::vector<uint8_t>(16, 128)};
    std::string error;
    // The refusal names the writers: JPEG 2000's only in a build with
    // OpenJPEG.
    const char* const written[] = {".png",
#if defined(TALVIK_HAVE_OPENJPEG)
                                   ".jp2",
#endif
    };
    // A PGM writer does not write PPM, and BMP is read only.
    for (const char* name : {"a.ppm", "a.bmp", "a.gif", "noextension"}) {
        EXPECT_FALSE(writeImage(tempPath(name), image, error)) << name;
        for (const char* extension : written) EXPECT_NE(error.find(extension), std::string::npos) << error;
    }
    // In capitals: tiff_image_io_test.cpp.
}

TEST(CodecTable, NamesEveryFormatOnce) {
    EXPECT_EQ(readFormatsText().find("PNG"), 0u);
    // TIFF and JPEG 2000 are read only in a build with their libraries.
    const char* const formats[] = {"JPEG",
#if defined(TALVIK_HAVE_TIFF)
                                   "TIFF",
#endif
                                   "PGM/PPM", "BMP",
#if defined(TALVIK_HAVE_OPENJPEG)
                                   "JPEG 2000",
#endif
    };
    for (const char* format : formats)
        EXPECT_NE(readFormatsText().find(format), std::string::npos) << readFormatsText();
    EXPECT_EQ(readFormatsText().find("GIF"), std::string::npos);
    for (const Codec& codec : codecs()) {
        if (codec.key != nullptr) {
            EXPECT_EQ(codecForKey(codec.key), &codec);
        }
        for (const char* extension : codec.extensions) {
            if (extension != nullptr) {
                EXPECT_EQ(codecForPath(std::string("f") + extension), &codec);
            }
        }
    }
}

}  // namespace
}  // namespace talvik::io
