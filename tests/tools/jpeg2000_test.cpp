// JPEG 2000: NIST's samples against their reference decodes, the lossless
// writer's round trip, colour and deep samples as the other formats
// convert them, and damaged or oversized files refused from their header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imageio/codec_table.h"
#include "imageio/image_claim.h"
#include "imageio/image_io.h"
#include "support/images.h"
#include "support/sha256.h"
#include "test_files.h"

#if defined(TALVIK_HAVE_OPENJPEG)
#include <openjpeg.h>
#endif

namespace talvik::io {
namespace {

using test::readBytes;
using test::tempPath;


std::string pixelsSha(const GreyImage& image) {
    return test::sha256Hex(image.pixels.data(), image.pixels.size());
}

TEST(Jpeg2000, IsRecognisedAndClaimedInEveryBuild) {
    const std::vector<uint8_t> jp2 = {0, 0, 0, 12, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, '\n', 0, 0};
    const Codec* codec = codecOf(jp2.data(), jp2.size());
    ASSERT_NE(codec, nullptr);
    EXPECT_STREQ(codec->name, "JPEG 2000");
    EXPECT_EQ(codecForKey("jp2"), codec);
    EXPECT_EQ(codecForPath("/a/B.J2K"), codec);
    const std::vector<uint8_t> bare = {0xff, 0x4f, 0xff, 0x51, 0, 41};
    EXPECT_EQ(codecOf(bare.data(), bare.size()), codec);
    EXPECT_TRUE(hasImageSignature(jp2.data(), jp2.size()));
#if !defined(TALVIK_HAVE_OPENJPEG)
    const ReadResult read = decodeImage(jp2.data(), jp2.size());
    EXPECT_NE(read.error.find("built without OpenJPEG"), std::string::npos) << read.error;
#endif
}

#if defined(TALVIK_HAVE_OPENJPEG)

// The samples' SHA-256 of the decoded pixels, from the manifest of the
// reference decodes (OpenJPEG 2.5.0's) of NIST's public-domain samples. The JP2 image of the
// transaction is read from its place in the file, as the record gives it.
struct GoldenCase {
    const char* name;
    const char* file;
    bool inTransaction;  // the image of a Type-15 record; else the file
    int width;
    int height;
    const char* sha256;
    double ppi;  // from the capture resolution box; 0 without one
};

class Jpeg2000Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Jpeg2000Golden, DecodesToTheReferencePixels) {
    const GoldenCase& c = GetParam();
    std::vector<uint8_t> bytes = readBytes(test::testDataPath(c.file));
    if (c.inTransaction) {
        // The image field runs from the JP2 signature to the end of its
        // Type-15 record (the record's length field 15.001), less the
        // record's closing separator.
        static const uint8_t kSignature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, '\n'};
        const auto at = std::search(bytes.begin(), bytes.end(), kSignature, kSignature + 12);
        ASSERT_NE(at, bytes.end());
        const std::string text(bytes.begin(), at);
        const size_t record = text.rfind("15.001:");
        ASSERT_NE(record, std::string::npos);
        const size_t length = std::stoul(text.substr(record + 7));
        bytes = std::vector<uint8_t>(at, bytes.begin() + static_cast<long>(record + length - 1));
    }
    const ReadResult read = decodeImage(bytes.data(), bytes.size());
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.format, "JPEG 2000");
    EXPECT_EQ(read.image.width, c.width);
    EXPECT_EQ(read.image.height, c.height);
    EXPECT_EQ(pixelsSha(read.image), c.sha256);
    EXPECT_EQ(read.resolution.x, c.ppi);
    EXPECT_EQ(read.conversion, "");
}

INSTANTIATE_TEST_SUITE_P(
    Samples, Jpeg2000Golden,
    ::testing::Values(
        GoldenCase{"LossyFile", "jp2/img.jp2", false, 908, 1007,
                   "14387a9f6c57142b157a94041a01819ed465f9b6ca86828cd6006865f827fd91", 1000},
        GoldenCase{"LosslessPalmRecord", "an2k/type9-15.an2k", true, 2750, 2750,
                   "4454c09c35143902ef9958e61af8b5657a099a95ee37ff679fdccac984c7597c", 0}),
    [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

TEST(Jpeg2000, LosslessRoundTripKeepsPixelsAndResolution) {
    // An odd size below the six resolution levels' 32 pixels on one side.
    for (const auto& [width, height] : {std::pair{157, 93}, std::pair{9, 3}}) {
        const GreyImage image{width, height, test::testPicture(width, height)};
        const std::string path = tempPath("round.jp2");
        std::string error;
        ASSERT_TRUE(writeImage(path, image, error, Resolution{1000, 500})) << error;
        const ReadResult read = readImage(path);
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_TRUE(read.image.pixels == image.pixels) << width << " x " << height;
        EXPECT_EQ(read.resolution, (Resolution{1000, 500}));
        EXPECT_EQ(read.bits, 8);
        EXPECT_EQ(read.channels, 1);
        EXPECT_EQ(read.conversion, "");
        const ImageClaim claim = claimImage(path);
        EXPECT_TRUE(claim.known);
        EXPECT_EQ(claim.width, static_cast<uint64_t>(width));
        // OpenJPEG's 32-bit samples are counted.
        EXPECT_GE(claim.decoderBytes, uint64_t{8} * width * height);
    }
}

// The codestream of a JP2 file the writer made, and where its SIZ marker's
// size fields are.
std::vector<uint8_t> writtenJp2(int width, int height) {
    const GreyImage image{width, height, test::testPicture(width, height)};
    const std::string path = tempPath("written.jp2");
    std::string error;
    EXPECT_TRUE(writeJp2(path, image, error)) << error;
    return readBytes(path);
}

size_t codestreamStart(const std::vector<uint8_t>& file) {
    static const uint8_t kSoc[] = {0xff, 0x4f, 0xff, 0x51};
    return static_cast<size_t>(std::search(file.begin(), file.end(), kSoc, kSoc + 4) - file.begin());
}

void putBig32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

TEST(Jpeg2000, BareCodestreamReadsAsItsFile) {
    const std::vector<uint8_t> file = writtenJp2(64, 40);
    const std::vector<uint8_t> bare(file.begin() + static_cast<long>(codestreamStart(file)), file.end());
    const ReadResult boxed = decodeImage(file.data(), file.size());
    const ReadResult read = decodeImage(bare.data(), bare.size());
    ASSERT_TRUE(boxed.ok && read.ok) << boxed.error << read.error;
    EXPECT_TRUE(read.image.pixels == boxed.image.pixels);
    EXPECT_FALSE(read.resolution.known());
}

TEST(Jpeg2000, DamagedAndOversizedFilesAreRefused) {
    const std::vector<uint8_t> file = writtenJp2(120, 80);
    const size_t soc = codestreamStart(file);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    std::vector<Case> cases;
    cases.push_back({"CutInTheBoxes", {file.begin(), file.begin() + 40}, "truncated JPEG 2000 data"});
    cases.push_back({"CutInTheCodestream", {file.begin(), file.begin() + static_cast<long>(file.size() / 2)},
                     "JPEG 2000 data"});
    cases.push_back({"CutInTheSignature", {file.begin(), file.begin() + 7}, "truncated JPEG 2000 data"});
    // The SIZ marker claims 11000 x 11000 pixels (within the pixel limit)
    // for a codestream of a few kilobytes.
    std::vector<uint8_t> huge = file;
    putBig32(huge, soc + 8, 11000);
    putBig32(huge, soc + 12, 11000);
    cases.push_back({"TooLargeForItsData", huge, "too large for its data"});
    std::vector<uint8_t> beyond = file;
    putBig32(beyond, soc + 8, 40000);
    cases.push_back({"BeyondTheSideLimit", beyond, "image too large"});
    std::vector<uint8_t> lying = file;
    putBig32(lying, 12 + 20, 0xfffffff0);  // the jp2h box's length
    cases.push_back({"BoxPastTheEnd", lying, "truncated JPEG 2000 data"});
    std::vector<uint8_t> noSiz = file;
    noSiz[soc + 3] = 0x52;
    cases.push_back({"NoSizMarker", noSiz, "no SIZ marker"});
    for (const Case& c : cases) {
        const ReadResult read = decodeImage(c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(read.ok) << c.name;
        EXPECT_NE(read.error.find(c.reason), std::string::npos) << c.name << ": " << read.error;
        EXPECT_EQ(read.error.find('\n'), std::string::npos) << c.name;
    }
    // The memory claim refuses the oversized one from its header too.
    const ImageClaim claim = claimImage(huge.data(), huge.size(), huge.size());
    EXPECT_TRUE(claim.refused);
    EXPECT_EQ(readingBytes(claim, ReadLimits{}), huge.size());
}

// A codestream of `components` components of `precision` bits written with
// OpenJPEG directly, each sample from `sample`.
template <typename Sample>
std::vector<uint8_t> rawCodestream(int width, int height, int components, int precision, Sample sample) {
    std::vector<opj_image_cmptparm_t> parameters(components);
    for (opj_image_cmptparm_t& p : parameters) {
        std::memset(&p, 0, sizeof p);
        p.dx = p.dy = 1;
        p.w = static_cast<OPJ_UINT32>(width);
        p.h = static_cast<OPJ_UINT32>(height);
        p.prec = static_cast<OPJ_UINT32>(precision);
    }
    opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(components), parameters.data(),
                                          components == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    image->x1 = static_cast<OPJ_UINT32>(width);
    image->y1 = static_cast<OPJ_UINT32>(height);
    for (int c = 0; c < components; ++c)
        for (int i = 0; i < width * height; ++i) image->comps[c].data[i] = sample(c, i);
    opj_cparameters_t settings;
    opj_set_default_encoder_parameters(&settings);
    settings.tcp_numlayers = 1;
    settings.tcp_rates[0] = 0;
    settings.cp_disto_alloc = 1;
    settings.numresolution = 3;
    std::vector<uint8_t> out;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
    opj_stream_set_write_function(stream, [](void* buffer, OPJ_SIZE_T bytes, void* user) -> OPJ_SIZE_T {
        auto* vector = static_cast<std::vector<uint8_t>*>(user);
        vector->insert(vector->end(), static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + bytes);
        return bytes;
    });
    opj_stream_set_user_data(stream, &out, nullptr);
    const bool ok = opj_setup_encoder(codec, &settings, image) && opj_start_compress(codec, image, stream) &&
                    opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    EXPECT_TRUE(ok);
    return out;
}

TEST(Jpeg2000, ColourAndDeepSamplesConvertAsOtherFormats) {
    const int width = 23;
    const int height = 11;
    // RGB: the BT.601 weights of each pixel.
    auto rgb = [](int c, int i) { return (i * (c + 3) * 7) % 256; };
    std::vector<uint8_t> colour = rawCodestream(width, height, 3, 8, rgb);
    ReadResult read = decodeImage(colour.data(), colour.size());
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.conversion, "RGB converted to grey (BT.601)");
    EXPECT_EQ(read.channels, 3);
    for (int i = 0; i < width * height; ++i) {
        const uint32_t luma = (299 * rgb(0, i) + 587 * rgb(1, i) + 114 * rgb(2, i) + 500) / 1000;
        ASSERT_EQ(read.image.pixels[i], luma) << i;
    }
    // 12-bit grey: round(v * 255 / 4095).
    auto deep = [](int, int i) { return (i * 97) % 4096; };
    std::vector<uint8_t> twelve = rawCodestream(width, height, 1, 12, deep);
    read = decodeImage(twelve.data(), twelve.size());
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.conversion, "12-bit samples reduced to 8 bits");
    EXPECT_EQ(read.bits, 12);
    for (int i = 0; i < width * height; ++i)
        ASSERT_EQ(read.image.pixels[i], (deep(0, i) * 255 + 2047) / 4095) << i;
}

#endif  // TALVIK_HAVE_OPENJPEG

}  // namespace
}  // namespace talvik::io
