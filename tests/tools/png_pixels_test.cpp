// The colour PNG coder that looks for matches where an overlay's pixels
// recur: its zlib stream must inflate (with zlib itself) to exactly the
// rows it was given whatever they hold, come out the same for any number of
// threads, and read back through libpng to the same pixels.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imageio/deflate_pixels.h"
#include "imageio/image_io.h"
#include "test_files.h"

namespace talvik::io {
namespace {

struct Shape {
    const char* kind;
    int width;
    int height;
};

// Unfiltered PNG rows: a filter byte 0, then 3 bytes a pixel.
std::vector<uint8_t> lines(const Shape& shape) {
    const size_t lineBytes = 3 * static_cast<size_t>(shape.width) + 1;
    std::vector<uint8_t> out(lineBytes * static_cast<size_t>(shape.height), 0);
    std::mt19937 random(11);
    const std::string kind = shape.kind;
    for (int y = 0; y < shape.height; ++y) {
        uint8_t* row = out.data() + static_cast<size_t>(y) * lineBytes + 1;
        for (int x = 0; x < shape.width; ++x) {
            uint8_t* p = row + 3 * static_cast<size_t>(x);
            if (kind == "random") {
                for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(random());
            } else if (kind == "flat") {
                p[0] = 40, p[1] = 90, p[2] = 255;
            } else {
                // An overlay in small: grey texture of a few values, a
                // tinted square and a line of one colour.
                const auto grey = static_cast<uint8_t>(80 + ((x * 7 + y * 3) / 5 + random() % 3) % 175);
                p[0] = p[1] = p[2] = grey;
                if (x > shape.width / 4 && x < shape.width / 2 && y > shape.height / 4) {
                    p[0] = static_cast<uint8_t>(grey - grey / 8);
                    p[1] = static_cast<uint8_t>(grey - grey / 16);
                }
                if (x == y) p[0] = 235, p[1] = 0, p[2] = 200;
            }
        }
    }
    return out;
}

std::vector<uint8_t> stream(const std::vector<uint8_t>& rows, const Shape& shape, int threads) {
    std::vector<uint8_t> out;
    const bool done = detail::deflatePixelLines(
        rows.data(), rows.size(), 3 * static_cast<size_t>(shape.width) + 1, threads,
        [&](const uint8_t* bytes, size_t size) {
            out.insert(out.end(), bytes, bytes + size);
            return true;
        });
    EXPECT_TRUE(done);
    return out;
}

// The edges: one pixel, one column (every step at a row's end), one row
// (nothing above), random pixels that only stored blocks hold, one colour
// (matches of the longest length), several bands of rows, a row longer
// than a band, and rows longer than the window, whose pixel above is out of
// reach.
const Shape kShapes[] = {
    {"overlay", 1, 1},     {"random", 1, 1},        {"overlay", 1, 700},
    {"overlay", 700, 1},   {"flat", 2, 2},          {"flat", 1000, 300},
    {"random", 300, 200},  {"overlay", 1000, 1600}, {"overlay", 800000, 1},
    {"overlay", 11000, 4}, {"random", 11000, 3},
};

TEST(PngPixels, StreamsInflateToTheRowsAndDoNotDependOnTheThreads) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(std::string(shape.kind) + " " + std::to_string(shape.width) + " x " +
                     std::to_string(shape.height));
        const std::vector<uint8_t> rows = lines(shape);
        const std::vector<uint8_t> one = stream(rows, shape, 1);
        EXPECT_EQ(test::inflated(one, rows.size()), rows);
        EXPECT_EQ(stream(rows, shape, 4), one);
    }
}

TEST(PngPixels, TheSamePictureGivesTheSameBytesAfterAnother) {
    // The match tables a thread keeps must not carry one picture into the
    // next: a smaller picture of the same kind leaves places that the
    // larger one would match.
    const Shape first{"overlay", 400, 100};
    const Shape second{"overlay", 400, 300};
    const std::vector<uint8_t> alone = stream(lines(second), second, 1);
    stream(lines(first), first, 1);
    EXPECT_EQ(stream(lines(second), second, 1), alone);
}

TEST(PngPixels, TheFileReadsBackThroughLibpng) {
    const Shape shape{"overlay", 333, 129};
    const std::vector<uint8_t> rows = lines(shape);
    const std::string path = test::tempPath("pixels.png");
    std::string error;
    ASSERT_TRUE(writeRgbPngLines(path, rows.data(), shape.width, shape.height, error, {}, 3)) << error;

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr)) << image.message;
    ASSERT_EQ(image.width, 333u);
    ASSERT_EQ(image.height, 129u);
    for (int y = 0; y < shape.height; ++y) {
        const size_t at = static_cast<size_t>(y) * (3 * 333 + 1);
        ASSERT_EQ(std::memcmp(back.data() + static_cast<size_t>(y) * 3 * 333, rows.data() + at + 1, 3 * 333), 0)
            << "row " << y;
    }
    // writePng's colour pictures take the same coder.
    std::vector<uint8_t> pixels;
    for (int y = 0; y < shape.height; ++y) {
        const uint8_t* row = rows.data() + static_cast<size_t>(y) * (3 * 333 + 1) + 1;
        pixels.insert(pixels.end(), row, row + 3 * 333);
    }
    ASSERT_TRUE(writePng(path, pixels.data(), shape.width, shape.height, 3, error)) << error;
    EXPECT_TRUE(readImage(path).ok);
}

TEST(PngPixels, AFailingSinkStopsTheStream) {
    const Shape shape{"overlay", 2000, 1200};
    const std::vector<uint8_t> rows = lines(shape);
    int calls = 0;
    const bool done = detail::deflatePixelLines(rows.data(), rows.size(), 3 * 2000 + 1, 1,
                                                [&](const uint8_t*, size_t) { return ++calls < 2; });
    EXPECT_FALSE(done);
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace talvik::io
