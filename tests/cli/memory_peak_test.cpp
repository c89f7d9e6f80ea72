// Files of about a megabyte that claim the largest image the reader lets
// through: in no mode may one worker's resident memory pass 300 MB.
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cli_fixture.h"
#include "running_tool.h"

namespace talvik::cli_test {
namespace {

namespace fs = std::filesystem;

// Measures the peak memory of the segment command on very large pictures and checks the overlay of
// one. Two inputs are built here byte by byte: one row is compressed over and over into a small
// stream, which is then wrapped as a PNG or a TIFF. The others are hands drawn by the synth
// command. The memory tests hand their bytes to one shared check, which runs the tool once for
// each output mode, waits for its end and then reads the peak. The limit is kept in kilobytes, the
// unit of that reading: 300 x 1024 = 307200.
constexpr long kLimitKilobytes = 300 * 1024;

// 16384 x 8192 pixels: the default pixel limit, 2^27.
constexpr uint32_t kWidth = 16384;
// At one byte a pixel the picture takes 128 MB, which fits under the limit; a four-byte copy of it
// would take 512 MB and could not.
constexpr uint32_t kHeight = 8192;

// Returns one zlib stream that unpacks to the row repeated the given number of times, without ever
// holding the unpacked picture in the test.
std::string deflated(const std::string& row, uint32_t rows) {
    // The zeroed struct leaves the allocator fields null, which zlib needs set before deflateInit
    // and reads as its own defaults.
    z_stream z{};
    deflateInit(&z, 9);
    std::string out;
    std::string chunk(1 << 16, '\0');
    // Runs one step past the last row: that extra step feeds no input and only finishes the
    // stream.
    for (uint32_t y = 0; y <= rows; ++y) {
        const bool last = y == rows;
        // The cast is for the type of zlib's field alone; deflate reads its input and does not
        // write to it.
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        // A full output chunk may mean that more is waiting, so deflate is called again until it
        // leaves room. Stopping earlier would lose bytes, at the end of the stream above all.
        do {
            z.next_out = reinterpret_cast<Bytef*>(chunk.data());
            z.avail_out = static_cast<uInt>(chunk.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(chunk.data(), chunk.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

// Writes the high byte first for PNG and the low byte first for the TIFF here. 16384 is 0x4000, so
// it becomes 00 00 40 00 or 00 40 00 00.
void put32(std::string& out, uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) {
        const int shift = big ? 24 - 8 * i : 8 * i;
        out.push_back(static_cast<char>((v >> shift) & 0xff));
    }
}

void put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}

// The length counts the data alone, while the checksum covers the type and the data. The type must
// have four characters, as that many are read from it.
std::string pngChunk(const char* type, const std::string& data) {
    std::string chunk;
    put32(chunk, static_cast<uint32_t>(data.size()), true);
    const std::string body = std::string(type, 4) + data;
    chunk += body;
    put32(chunk, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                             static_cast<uInt>(body.size()))),
          true);
    return chunk;
}

// A flat grey PNG.
std::string flatPng() {
    std::string header;
    put32(header, kWidth, true);
    put32(header, kHeight, true);
    // The length is given because the bytes include zeros, at which a plain literal would end.
    // With the two sizes before it the header has the 13 bytes PNG asks for.
    header += std::string("\x08\x00\x00\x00\x00", 5);
    // Each PNG row starts with a byte for its filter, 0 for none, so a row is 16385 bytes long.
    const std::string row = std::string(1, '\0') + std::string(kWidth, '\xc8');
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", deflated(row, kHeight)) + pngChunk("IEND", "");
}

// A palette TIFF in a single deflate strip, which libtiff's RGBA reader
// would decode whole.
std::string onePalettedStrip() {
    const std::string data = deflated(std::string(kWidth, '\x07'), kHeight);
    std::string colourMap;
    for (int channel = 0; channel < 3; ++channel) {
        // Spreads 8 bits over 16: 0 stays 0, 7 becomes 1799 and 255 becomes 65535. The map holds
        // all reds, then all greens, then all blues, and equal channels make every colour a grey.
        for (uint32_t i = 0; i < 256; ++i) put16(colourMap, i * 257);
    }
    // The header takes 8 bytes: four for the mark and four for the directory's offset. Data,
    // colour map and directory follow in that order, and the offsets must match the order in which
    // they are appended below.
    const uint32_t dataAt = 8;
    const uint32_t mapAt = dataAt + static_cast<uint32_t>(data.size());
    const uint32_t directoryAt = mapAt + static_cast<uint32_t>(colourMap.size());
    // Each entry is tag, type, count and value, in rising order of tags as TIFF requires. Type 3
    // is a 16-bit number and type 4 a 32-bit one. Rows per strip equals the height, which makes
    // the whole picture one strip.
    const uint32_t entries[][4] = {{256, 4, 1, kWidth}, {257, 4, 1, kHeight}, {258, 3, 1, 8},
                                   {259, 3, 1, 8},      {262, 3, 1, 3},       {273, 4, 1, dataAt},
                                   {277, 3, 1, 1},      {278, 4, 1, kHeight},
                                   {279, 4, 1, static_cast<uint32_t>(data.size())},
                                   {320, 3, 768, mapAt}};
    std::string file = "II*";
    file.push_back('\0');
    put32(file, directoryAt, false);
    file += data + colourMap;
    put16(file, sizeof entries / sizeof entries[0]);
    for (const auto& e : entries) {
        put16(file, e[0]);
        put16(file, e[1]);
        put32(file, e[2], false);
        // A single 16-bit value sits in the first half of the four-byte field, and the rest is
        // filled with zeros. The colour map has 768 values, too many for the field, so its entry
        // holds an offset and takes the other branch.
        if (e[1] == 3 && e[2] == 1) {
            put16(file, e[3]);
            put16(file, 0);
        } else {
            put32(file, e[3], false);
        }
    }
    // A zero offset says that no further directory follows.
    put32(file, 0, false);
    return file;
}

class MemoryPeak : public CliTest {
protected:
    void expectWithinLimit(const std::string& name, const std::string& bytes) {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "the sanitizers' shadow memory is not the tool's";
#endif
        ASSERT_LE(bytes.size(), 1200000u);  // about a megabyte
        writeBytes(name, bytes);
        const std::vector<std::vector<std::string>> modes = {
            {}, {"--overlay"}, {"--mirror", "--overlay"}, {"--overlay-format", "jpg"}, {"--report"}};
        for (const auto& mode : modes) {
            // One worker, so the peak is that of a single picture in work and not of several at
            // once.
            std::vector<std::string> arguments = {"segment", "-q", "-j", "1", "-o", "out", name};
            arguments.insert(arguments.end(), mode.begin(), mode.end());
            std::string shown;
            for (const std::string& a : mode) shown += " " + a;
            SCOPED_TRACE(name + shown);
            Running tool(folder_, arguments);
            const int status = tool.wait(std::chrono::seconds(120));
            ASSERT_GE(status, 0) << "the tool did not end within the deadline";
            // Both 0 and 1 pass, as the memory is judged here and not whether a hand was found.
            EXPECT_LE(status, 1) << tool.err();
            const long peak = tool.peakKilobytes();
            EXPECT_LE(peak, kLimitKilobytes) << "peak " << peak / 1024 << " MB";
        }
    }
};

TEST_F(MemoryPeak, AFlatPngOfTheLargestSizeAllowed) { expectWithinLimit("flat.png", flatPng()); }

TEST_F(MemoryPeak, APaletteTiffInOneStrip) {
#if !TALVIK_HAVE_TIFF
    GTEST_SKIP() << "built without libtiff";
#endif
    expectWithinLimit("palette.tif", onePalettedStrip());
}

// A black and white hand of 8000 x 8000 pixels, whose cut-out is held
// beside the image.
TEST_F(MemoryPeak, AHandFillingALargePicture) {
    const RunResult made = run({"synth", "--size", "8000x8000", "--style", "binary", "--no-truth",
                                "-o", "hand.png"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Takes the file through the same size check as the built ones, then writes it back under its
    // own name.
    expectWithinLimit("hand.png", readBytes("hand.png"));
}

// 6000 x 6000 pixels, above the 2^24 an overlay is drawn on: it is drawn
// at half the size, with the marks where the reduced picture has them.
TEST_F(MemoryPeak, TheOverlayOfALargeImageIsDrawnReducedWithItsMarksInPlace) {
    const RunResult made = run({"synth", "--size", "6000x6000", "--style", "binary", "--no-truth",
                                "-o", "hand.png"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Scanned at 1000 ppi: the overlay at half the size says 500.
    io::ReadResult picture = io::readImage(path("hand.png").string());
    ASSERT_TRUE(picture.ok) << picture.error;
    std::string error;
    ASSERT_TRUE(io::writePng(path("hand.png").string(), picture.image.pixels.data(), picture.image.width,
                             picture.image.height, 1, error, io::Resolution{1000, 1000}))
        << error;
    picture = io::ReadResult{};
    const RunResult result = run({"segment", "hand.png", "--overlay", "-o", "out"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const test::JsonValue report = result.reports().at(0);
    EXPECT_EQ(report["ppi"].number, 1000);
    // Only the overlay is reduced; the cut-out keeps the full size and so the full resolution.
    EXPECT_EQ(io::readImage(path("out/hand-overlay.png").string()).resolution, (io::Resolution{500, 500}));
    EXPECT_EQ(io::readImage(path("out/hand-palm.png").string()).resolution, (io::Resolution{1000, 1000}));
    const RgbPicture overlay = readRgbPng(path("out/hand-overlay.png"));
    ASSERT_EQ(overlay.width, 3000);
    ASSERT_EQ(overlay.height, 3000);
    // Maps pixel centres, not corners: 100 becomes 49.75 and 101 becomes 50.25, and both round to
    // pixel 50, which covers the two.
    const auto reduced = [](double v) { return (v + 0.5) / 2 - 0.5; };
    const auto colourAt = [&](double x, double y, int r, int g, int b) {
        const int ix = static_cast<int>(std::lround(reduced(x)));
        const int iy = static_cast<int>(std::lround(reduced(y)));
        // A mark outside the picture cannot be drawn, so it passes without a look at any pixel.
        if (ix < 0 || iy < 0 || ix >= overlay.width || iy >= overlay.height) return true;
        const uint8_t* p = overlay.at(ix, iy);
        return std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
    };
    const auto& corners = report["corners"].items;
    ASSERT_EQ(corners.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        const auto& a = corners[k];
        // The remainder closes the outline: edge 3 runs from corner 3 back to corner 0.
        const auto& b = corners[(k + 1) % 4];
        const double x = 0.5 * (a[0].number + b[0].number);
        const double y = 0.5 * (a[1].number + b[1].number);
        EXPECT_TRUE(colourAt(x, y, 255, 120, 0)) << "edge " << k << " at " << x << ", " << y;
    }
    for (const test::JsonValue& finger : report["fingers"].items) {
        for (const test::JsonValue& crease : finger["creases"].items) {
            EXPECT_TRUE(colourAt(crease[0].number, crease[1].number, 255, 30, 30))
                << "finger " << finger["code"].asInt();
        }
    }
}

}  // namespace
}  // namespace talvik::cli_test
