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
using test::expectFails;
using test::readBytes;
using test::tempPath;
using test::writeBytes;

// ---- Special files ---------------------------------------------------------

// Each would block or never end if it were read; each must be refused at
// once (the test's timeout catches a read that blocks).
TEST(SpecialFiles, AreRefusedWithoutBeingRead) {
    const std::string fifo = tempPath("fifo.png");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    expectFails(readImage(fifo), "not a regular file (a FIFO)");

    const std::string socketPath = tempPath("socket.png");
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    expectFails(readImage(socketPath), "not a regular file (a socket)");
    ::close(server);

    expectFails(readImage("/dev/zero"), "not a regular file (a character device)");
    expectFails(readImage("/dev/null"), "not a regular file (a character device)");
    expectFails(readImage(::testing::TempDir()), "Is a directory");
    expectFails(readImage(tempPath("missing.png")), "cannot open: No such file or directory");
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
    expectFails(decodeImage(bytes.data(), bytes.size()), GetParam().reason);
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
    expectFails(decodeImage(file.data(), file.size()), "corrupt PNG data");

    // More image data than the rows need.
    Bytes longer = raw;
    longer.insert(longer.end(), 40, 0);
    file = pngOf(8, 6, deflated(longer));
    expectFails(decodeImage(file.data(), file.size()), "corrupt PNG data");

    // A checksum error in a text chunk: the file is damaged, whatever the
    // chunk holds.
    file = good;
    const size_t text = 8 + 25;  // after the signature and the header chunk
    ASSERT_EQ(std::memcmp(file.data() + text + 4, "tEXt", 4), 0);
    file[text + 9] ^= 1;
    expectFails(decodeImage(file.data(), file.size()), "CRC");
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
    expectFails(decodeImage(huge.data(), huge.size()),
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
    expectFails(decodeImage(file.data(), file.size(), limits),
                  "image too large (20 x 10 pixels; at most 32767 on a side and 199 pixels in all)");
    limits.maxPixels = 128;
    expectFails(decodeImage(file.data(), file.size(), limits), "and 2^7 pixels in all)");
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
