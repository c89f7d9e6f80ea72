// The PNG writer that codes rows with Huffman codes alone: its zlib stream
// must inflate (with zlib itself) to exactly the filtered rows, libpng must
// read the file back to the same pixels, and the files must stay within 1 %
// of what zlib's fastest run-length setting makes of them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "imageio/codecs.h"
#include "imageio/deflate_huffman.h"
#include "imageio/image_io.h"
#include "synth/synth_hand.h"
#include "test_files.h"

namespace talvik::io {
namespace {

// PNG's rows as the stream holds them: a filter byte, then the row, "sub"
// (each byte minus the one a pixel to its left) or as it is.
std::vector<uint8_t> filteredRows(const std::vector<uint8_t>& pixels, int width, int height,
                                  int channels, bool sub) {
    const size_t rowBytes = static_cast<size_t>(width) * channels;
    std::vector<uint8_t> rows;
    for (int y = 0; y < height; ++y) {
        rows.push_back(sub ? 1 : 0);
        for (size_t x = 0; x < rowBytes; ++x) {
            const uint8_t value = pixels[y * rowBytes + x];
            const uint8_t left = (sub && x >= static_cast<size_t>(channels))
                                     ? pixels[y * rowBytes + x - channels]
                                     : 0;
            rows.push_back(static_cast<uint8_t>(value - left));
        }
    }
    return rows;
}

std::vector<uint8_t> picture(const std::string& kind, int width, int height, int channels) {
    const size_t size = static_cast<size_t>(width) * height * channels;
    std::vector<uint8_t> pixels(size);
    std::mt19937 random(7);
    for (size_t i = 0; i < size; ++i) {
        const size_t row = i / (static_cast<size_t>(width) * channels);
        const uint8_t gradient = static_cast<uint8_t>((i * 7 + row) & 0xff);
        if (kind == "flat") pixels[i] = 200;
        else if (kind == "random") pixels[i] = static_cast<uint8_t>(random());
        else if (kind == "binary") pixels[i] = ((i / 37 + row / 5) % 3 == 0) ? 0 : 255;
        // Bands of 100 flat rows and 100 of texture: blocks of both kinds,
        // the last one either.
        else if (kind == "bands") pixels[i] = (row / 100) % 2 == 0 ? 255 : gradient;
        else pixels[i] = gradient;
    }
    return pixels;
}

struct Shape {
    const char* kind;
    int width;
    int height;
};

// Every edge of the block layout: a single pixel, a single row or column
// (one block of many short lines), blocks of 64 rows and one row past,
// random rows that only stored blocks can hold, stored blocks longer than
// one stored block's 65535 bytes, the widest row the readers take, and
// flat and drawn rows that go to run-length matching, alone, ending the
// stream, or between blocks of codes.
const Shape kShapes[] = {
    {"gradient", 1, 1},     {"random", 1, 1},       {"gradient", 1, 700},
    {"gradient", 700, 1},   {"flat", 7, 3},         {"gradient", 64, 65},
    {"gradient", 333, 129}, {"random", 257, 300},   {"random", 3000, 70},
    {"flat", 1000, 200},    {"gradient", 32767, 2}, {"binary", 800, 900},
    {"bands", 500, 350},    {"bands", 500, 450},
};

TEST(PngHuffman, GreyStreamsInflateToTheFilteredRowsAndReadBack) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(std::string(shape.kind) + " " + std::to_string(shape.width) + " x " +
                     std::to_string(shape.height));
        const std::vector<uint8_t> pixels = picture(shape.kind, shape.width, shape.height, 1);
        std::vector<uint8_t> stream;
        detail::deflateRowsHuffman(pixels.data(), shape.width, shape.height, 1, shape.width, true,
                                   stream);
        const std::vector<uint8_t> rows = filteredRows(pixels, shape.width, shape.height, 1, true);
        EXPECT_EQ(test::inflated(stream, rows.size()), rows);

        const std::string path = test::tempPath("huffman.png");
        std::string error;
        ASSERT_TRUE(writePng(path, pixels.data(), shape.width, shape.height, 1, error)) << error;
        const ReadResult back = readImage(path);
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.image.width, shape.width);
        EXPECT_EQ(back.image.height, shape.height);
        EXPECT_EQ(back.image.pixels, pixels);
        EXPECT_EQ(back.conversion, "");
    }
}

TEST(PngHuffman, ColourRowsGoUnfiltered) {
    const int width = 301;
    const int height = 70;
    const std::vector<uint8_t> pixels = picture("gradient", width, height, 3);
    std::vector<uint8_t> stream;
    detail::deflateRowsHuffman(pixels.data(), width, height, 3, width * 3, false, stream);
    const std::vector<uint8_t> rows = filteredRows(pixels, width, height, 3, false);
    EXPECT_EQ(test::inflated(stream, rows.size()), rows);

    const std::string path = test::tempPath("huffman-rgb.png");
    std::string error;
    ASSERT_TRUE(detail::writePngHuffman(path, pixels.data(), width, height, 3, error, {})) << error;
    // Read through the grey reader: colour becomes luma, so compare that.
    const ReadResult back = readImage(path);
    ASSERT_TRUE(back.ok) << back.error;
    for (size_t i = 0; i < back.image.pixels.size(); ++i) {
        ASSERT_EQ(back.image.pixels[i],
                  detail::luma8(pixels[3 * i], pixels[3 * i + 1], pixels[3 * i + 2]));
    }
}

TEST(PngHuffman, APrintIsWithinOnePercentOfZlibsRunLengthSetting) {
    synth::SynthOptions options;
    options.width = 1200;
    options.height = 1500;
    const GreyImage print = synth::synthesizeHand(options);
    std::vector<uint8_t> stream;
    detail::deflateRowsHuffman(print.pixels.data(), print.width, print.height, 1, print.width,
                               true, stream);
    const std::vector<uint8_t> rows = filteredRows(print.pixels, print.width, print.height, 1, true);

    z_stream zlib{};
    ASSERT_EQ(deflateInit2(&zlib, 1, Z_DEFLATED, 15, 8, Z_RLE), Z_OK);
    std::vector<uint8_t> reference(deflateBound(&zlib, rows.size()));
    zlib.next_in = const_cast<Bytef*>(rows.data());
    zlib.avail_in = static_cast<uInt>(rows.size());
    zlib.next_out = reference.data();
    zlib.avail_out = static_cast<uInt>(reference.size());
    ASSERT_EQ(deflate(&zlib, Z_FINISH), Z_STREAM_END);
    const double ratio = static_cast<double>(stream.size()) / static_cast<double>(zlib.total_out);
    deflateEnd(&zlib);
    EXPECT_LT(ratio, 1.01) << stream.size() << " bytes against zlib's " << zlib.total_out;
}

TEST(PngHuffman, CodeLengthsAreCompleteAndWithinTheLimit) {
    // Counts that grow like the Fibonacci numbers make the deepest Huffman
    // trees: 40 symbols would want codes of 39 bits.
    std::vector<uint32_t> fibonacci(257, 0);
    uint32_t a = 1, b = 1;
    for (int s = 0; s < 40; ++s) {
        fibonacci[s] = a;
        const uint32_t next = a + b;
        a = b;
        b = next;
    }
    std::vector<uint32_t> one(257, 0);
    one[65] = 9;
    std::vector<uint32_t> every(257, 1);
    for (const auto& counts : {fibonacci, one, every}) {
        std::vector<uint8_t> lengths(257);
        detail::limitedCodeLengths(counts.data(), 257, 15, lengths.data());
        double kraft = 0;
        int codes = 0;
        for (int s = 0; s < 257; ++s) {
            if (counts[s] != 0) {
                EXPECT_GT(lengths[s], 0) << "symbol " << s << " has no code";
            }
            EXPECT_LE(lengths[s], 15);
            if (lengths[s] != 0) {
                kraft += 1.0 / static_cast<double>(1u << lengths[s]);
                ++codes;
            }
        }
        EXPECT_GE(codes, 2);
        EXPECT_EQ(kraft, 1.0);
    }
}

}  // namespace
}  // namespace talvik::io
