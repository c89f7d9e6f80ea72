// Files made to hurt a reader: special files that block, damaged data the
// decoders would go past, headers that claim far more than the file holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "imageio/atomic_file.h"
#include "imageio/image_io.h"
#include "test_files.h"

namespace talvik::io {
namespace {

using Bytes = std::vector<uint8_t>;
using test::readBytes;
using test::tempPath;
using test::writeBytes;

void expectRefused(const ReadResult& result, const std::string& reasonPart) {
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(reasonPart), std::string::npos) << "error: " << result.error;
    EXPECT_EQ(result.error.find('\n'), std::string::npos) << "one line: " << result.error;
    EXPECT_TRUE(result.image.pixels.empty());
}

// ---- Special files ---------------------------------------------------------

// Each would block or never end if it were read; each must be refused at
// once (the test's timeout catches a read that blocks).
TEST(SpecialFiles, AreRefusedWithoutBeingRead) {
    const std::string fifo = tempPath("fifo.png");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    expectRefused(readImage(fifo), "not a regular file (a FIFO)");

    const std::string socketPath = tempPath("socket.png");
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    expectRefused(readImage(socketPath), "not a regular file (a socket)");
    ::close(server);

    expectRefused(readImage("/dev/zero"), "not a regular file (a character device)");
    expectRefused(readImage("/dev/null"), "not a regular file (a character device)");
    expectRefused(readImage(::testing::TempDir()), "Is a directory");
    expectRefused(readImage(tempPath("missing.png")), "cannot open: No such file or directory");
}

TEST(SpecialFiles, ALinkToARegularFileIsRead) {
    const std::string path = tempPath("linked.pgm");
    writeBytes(path, {'P', '5', ' ', '2', ' ', '1', ' ', '2', '5', '5', '\n', 7, 9});
    const std::string link = tempPath("link.pgm");
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    const ReadResult read = readImage(link);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.image.pixels, (Bytes{7, 9}));
}

// ---- Damaged JPEG ----------------------------------------------------------

Bytes smallJpeg() {
    const std::string path = tempPath("damage.jpg");
    test::writeRawJpeg(path, 64, 48, 1, test::testPicture(64, 48), 90);
    return readBytes(path);
}

size_t markerAt(const Bytes& bytes, uint8_t marker) {
    for (size_t i = 2; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xff && bytes[i + 1] == marker) return i;
    }
    return 0;
}

struct JpegDamage {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* reason;
};

class DamagedJpeg : public ::testing::TestWithParam<JpegDamage> {};

TEST_P(DamagedJpeg, IsAnErrorWithTheDecodersReason) {
    Bytes bytes = smallJpeg();
    ASSERT_TRUE(decodeImage(bytes.data(), bytes.size()).ok);
    GetParam().damage(bytes);
    expectRefused(decodeImage(bytes.data(), bytes.size()), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedJpeg,
    ::testing::Values(
        JpegDamage{"ExtraneousBytesBeforeAMarker",
                   [](Bytes& b) { b.insert(b.end() - 2, {0x12, 0x34, 0x56}); },
                   "corrupt JPEG data (Corrupt JPEG data: 3 extraneous bytes before marker 0xd9)"},
        JpegDamage{"RandomScanBytes",
                   [](Bytes& b) {
                       const size_t scan = markerAt(b, 0xda);
                       uint32_t state = 12345;
                       for (size_t i = scan + 20; i + 2 < b.size(); ++i) {
                           state = state * 1103515245u + 12345u;
                           const uint8_t v = static_cast<uint8_t>(state >> 16);
                           b[i] = v == 0xff ? 0 : v;
                       }
                   },
                   "corrupt JPEG data"},
        JpegDamage{"FrameHeightMadeSmaller",
                   [](Bytes& b) {
                       const size_t frame = markerAt(b, 0xc0);
                       b[frame + 5] = 0;
                       b[frame + 6] = 16;
                   },
                   "extraneous bytes before marker"},
        JpegDamage{"FrameWidthMadeLarger",
                   [](Bytes& b) {
                       const size_t frame = markerAt(b, 0xc0);
                       b[frame + 8] = static_cast<uint8_t>(b[frame + 8] + 16);
                   },
                   "corrupt JPEG data"},
        JpegDamage{"ArithmeticFrame",
                   [](Bytes& b) { b[markerAt(b, 0xc0) + 1] = 0xc9; },
                   "unsupported JPEG coding process (arithmetic coding)"},
        JpegDamage{"LosslessFrame", [](Bytes& b) { b[markerAt(b, 0xc0) + 1] = 0xc3; },
                   "unsupported JPEG coding process"},
        JpegDamage{"HierarchicalFrame", [](Bytes& b) { b[markerAt(b, 0xc0) + 1] = 0xc5; },
                   "unsupported JPEG coding process"},
        JpegDamage{"TwelveBitPrecision", [](Bytes& b) { b[markerAt(b, 0xc0) + 4] = 12; },
                   "unsupported JPEG coding process"},
        JpegDamage{"CutInTheScan", [](Bytes& b) { b.resize(b.size() - 200); },
                   "truncated JPEG data"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Damaged PNG -----------------------------------------------------------

void put32(Bytes& out, uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<uint8_t>(v >> shift));
}

void putChunk(Bytes& out, const char* type, const Bytes& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(data.size() + 4))));
}

Bytes deflated(const Bytes& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    out.resize(size);
    return out;
}

// An 8-bit grey PNG of width x height from its zlib stream, with an
// optional text chunk before the image data.
Bytes pngOf(int width, int height, const Bytes& stream, bool withText = false) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    put32(header, static_cast<uint32_t>(width));
    put32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 0, 0, 0, 0});
    putChunk(out, "IHDR", header);
    if (withText) putChunk(out, "tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'});
    putChunk(out, "IDAT", stream);
    putChunk(out, "IEND", {});
    return out;
}

Bytes rawRows(int width, int height) {
    Bytes raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < width; ++x) raw.push_back(static_cast<uint8_t>(x * 16 + y));
    }
    return raw;
}

TEST(DamagedPng, DamageThatLibpngGoesPastIsAnError) {
    const Bytes raw = rawRows(8, 6);
    const Bytes good = pngOf(8, 6, deflated(raw), true);
    ASSERT_TRUE(decodeImage(good.data(), good.size()).ok);

    // The Adler-32 of the zlib stream no longer matches: the rows were
    // changed after they were compressed.
    Bytes badCheck = deflated(raw);
    badCheck.back() ^= 0x5a;
    Bytes file = pngOf(8, 6, badCheck);
    expectRefused(decodeImage(file.data(), file.size()), "corrupt PNG data");

    // More image data than the rows need.
    Bytes longer = raw;
    longer.insert(longer.end(), 40, 0);
    file = pngOf(8, 6, deflated(longer));
    expectRefused(decodeImage(file.data(), file.size()), "corrupt PNG data");

    // A checksum error in a text chunk: the file is damaged, whatever the
    // chunk holds.
    file = good;
    const size_t text = 8 + 25;  // after the signature and the header chunk
    ASSERT_EQ(std::memcmp(file.data() + text + 4, "tEXt", 4), 0);
    file[text + 9] ^= 1;
    expectRefused(decodeImage(file.data(), file.size()), "CRC");
}

struct InterlaceCase {
    int width, height, colourType, bitDepth;
};

// Read pass by pass, an interlaced image gives exactly the pixels of the
// same image stored without interlacing, also when some passes are empty.
TEST(InterlacedPng, GivesThePixelsOfTheSameImageNotInterlaced) {
    for (const InterlaceCase& c : {InterlaceCase{1, 1, 0, 8}, InterlaceCase{3, 2, 0, 8},
                                   InterlaceCase{9, 9, 6, 16}, InterlaceCase{37, 21, 2, 16},
                                   InterlaceCase{5, 40, 0, 2}, InterlaceCase{64, 3, 4, 8}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const int channels = c.colourType == 2 ? 3 : c.colourType == 4 ? 2 : c.colourType == 6 ? 4 : 1;
        std::vector<uint16_t> samples(static_cast<size_t>(c.width) * c.height * channels);
        uint32_t state = 7;
        for (uint16_t& s : samples) {
            state = state * 1664525u + 1013904223u;
            s = static_cast<uint16_t>((state >> 8) & ((1u << c.bitDepth) - 1));
        }
        const std::string plain = tempPath("plain.png");
        const std::string interlaced = tempPath("interlaced.png");
        test::writeRawPng(plain, c.width, c.height, c.colourType, c.bitDepth, samples, false);
        test::writeRawPng(interlaced, c.width, c.height, c.colourType, c.bitDepth, samples, true);
        const ReadResult a = readImage(plain);
        const ReadResult b = readImage(interlaced);
        ASSERT_TRUE(a.ok) << a.error;
        ASSERT_TRUE(b.ok) << b.error;
        EXPECT_EQ(a.image.pixels, b.image.pixels);
        EXPECT_EQ(a.conversion, b.conversion);
    }
}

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
        expectRefused(decodeImage(c.file.data(), c.file.size(), limits), c.reason);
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
    expectRefused(decodeImage(file.data(), file.size()), "StripByteCounts");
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
    expectRefused(readImage(path), "unsupported TIFF (a strip of 75000000 decoded bytes");
}

// ---- Progressive JPEG coefficients -----------------------------------------

Bytes progressiveWhite(int width, int height) {
    const std::string path = tempPath("progressive.jpg");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 10, TRUE);
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    Bytes row(static_cast<size_t>(width), 255);
    JSAMPROW rows[1] = {row.data()};
    while (info.next_scanline < info.image_height) jpeg_write_scanlines(&info, rows, 1);
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
    return readBytes(path);
}

// A progressive file keeps 128 bytes of coefficients for every block: a
// white frame of 8192 x 8192 in a few hundred KB would take 128 MB of them,
// and is refused before they are allocated; a smaller one is read.
TEST(ProgressiveJpeg, CoefficientsOutOfProportionToTheFileAreRefused) {
    const Bytes small = progressiveWhite(1024, 768);
    const ReadResult read = decodeImage(small.data(), small.size());
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.image.pixels, Bytes(1024 * 768, 255));
    const Bytes huge = progressiveWhite(8192, 8192);
    ASSERT_LT(huge.size(), 1000000u);
    expectRefused(decodeImage(huge.data(), huge.size()),
                  "JPEG too large for its data (128 MB of coefficients from a file of ");
}

// ---- Whole outputs ---------------------------------------------------------

// Until it is committed a file exists only under its temporary name in the
// same folder; committed, only under its own; abandoned, under neither.
TEST(AtomicFile, IsWholeUnderItsNameOrAbsent) {
    const std::string path = tempPath("whole.txt");
    {
        AtomicFile file;
        std::string error;
        ASSERT_TRUE(file.create(path, error)) << error;
        std::fputs("half", file.stream());
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_TRUE(std::filesystem::exists(file.temporaryPath()));
        EXPECT_EQ(std::filesystem::path(file.temporaryPath()).parent_path(),
                  std::filesystem::path(path).parent_path());
        ASSERT_TRUE(file.commit(error)) << error;
        EXPECT_FALSE(std::filesystem::exists(file.temporaryPath()));
    }
    EXPECT_EQ(readBytes(path), (Bytes{'h', 'a', 'l', 'f'}));
    std::string temporary;
    {
        AtomicFile file;
        std::string error;
        ASSERT_TRUE(file.create(path, error)) << error;
        std::fputs("replacement that never completes", file.stream());
        temporary = file.temporaryPath();
    }  // abandoned
    EXPECT_FALSE(std::filesystem::exists(temporary));
    EXPECT_EQ(readBytes(path), (Bytes{'h', 'a', 'l', 'f'}));
    // A name near the file system's limit still gets a temporary name.
    const std::string longName = tempPath(std::string(220, 'n') + ".txt");
    std::string error;
    EXPECT_TRUE(writeTextFile(longName, "x", error)) << error;
    EXPECT_EQ(readBytes(longName), Bytes{'x'});
    EXPECT_FALSE(writeTextFile(tempPath("no/such/folder.txt"), "x", error));
    EXPECT_NE(error.find("cannot create: No such file or directory"), std::string::npos) << error;
}

// ---- Pixel limit -----------------------------------------------------------

TEST(PixelLimit, IsTheCallersAndComesFromTheHeader) {
    const Bytes file = pngOf(20, 10, deflated(rawRows(20, 10)));
    ReadLimits limits;
    limits.maxPixels = 200;
    EXPECT_TRUE(decodeImage(file.data(), file.size(), limits).ok);
    limits.maxPixels = 199;
    expectRefused(decodeImage(file.data(), file.size(), limits),
                  "image too large (20 x 10 pixels; at most 32767 on a side and 199 pixels in all)");
    limits.maxPixels = 128;
    expectRefused(decodeImage(file.data(), file.size(), limits), "and 2^7 pixels in all)");
}

// ---- Memory in proportion --------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
#define TALVIK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVIK_UNDER_ASAN 1
#endif
#endif

// The peak resident memory of a child process that reads the file, in MB.
long peakMegabytesReading(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        const ReadResult read = readImage(path);
        ::_exit(read.ok ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    return usage.ru_maxrss / 1024;
}

// An interlaced 16-bit RGBA image of 3000 x 3000 pixels (72 MB decoded, a
// few hundred KB stored): read pass by pass, only its 9 MB of grey is held.
TEST(MemoryInProportion, AnInterlacedWideImageHoldsOnlyItsGreyPixels) {
#if defined(TALVIK_UNDER_ASAN)
    GTEST_SKIP() << "resident memory is the sanitizer's under AddressSanitizer";
#endif
    constexpr int kSide = 3000;
    Bytes raw;
    for (int pass = 0; pass < 7; ++pass) {
        const uint32_t columns = PNG_PASS_COLS(kSide, pass);
        const uint32_t rows = PNG_PASS_ROWS(kSide, pass);
        for (uint32_t r = 0; r < rows && columns > 0; ++r) raw.insert(raw.end(), 1 + 8 * columns, 0);
    }
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    put32(header, kSide);
    put32(header, kSide);
    header.insert(header.end(), {16, 6, 0, 0, 1});
    putChunk(file, "IHDR", header);
    putChunk(file, "IDAT", deflated(raw));
    putChunk(file, "IEND", {});
    raw = Bytes();
    const std::string path = tempPath("interlaced16.png");
    writeBytes(path, file);
    // The reading process starts from a fork of this one, whose own pages
    // vary by build (49 MB seen in the portable build); holding the decoded
    // image would add its 72 MB on top of them.
    const long peak = peakMegabytesReading(path);
    EXPECT_LT(peak, 9 + 60) << "MB";
}

}  // namespace
}  // namespace talvik::io
