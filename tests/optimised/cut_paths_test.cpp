// The vector paths of the cut against the reference path, byte for byte, on
// random images and random rectangles: tilted, turned, scaled, partly or
// wholly outside, touching the last row and column.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "geometry/cut_rotated_rectangle.h"
#include "optimised/raster_fixture.h"

namespace talvik {
namespace {

using test::randomPixels;

std::vector<uint8_t> cutWith(SimdLevel level, const std::vector<uint8_t>& image, int W, int H,
                             int outW, int outH, int x0, int y0, int x3, int y3) {
    std::vector<uint8_t> out(static_cast<size_t>(outW) * outH, 17);
    EXPECT_EQ(cutRotatedRectangle(kernelTable(level), out.data(), W, image.data(), H, outW, outH,
                                  x0, y0, x3, y3, outW - 1, outH - 1),
              Outcome::Ok);
    return out;
}

std::vector<SimdLevel> vectorLevels() {
    std::vector<SimdLevel> levels;
    for (SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
        if (simdLevelAvailable(level)) {
            levels.push_back(level);
        }
    }
    return levels;
}

void expectSameAsReference(const std::vector<uint8_t>& image, int W, int H, int outW, int outH,
                       int x0, int y0, int x3, int y3) {
    const std::vector<uint8_t> reference =
        cutWith(SimdLevel::Reference, image, W, H, outW, outH, x0, y0, x3, y3);
    for (SimdLevel level : vectorLevels()) {
        const std::vector<uint8_t> fast = cutWith(level, image, W, H, outW, outH, x0, y0, x3, y3);
        ASSERT_EQ(fast, reference) << simdLevelName(level) << ", image " << W << "x"
                               << H << ", out " << outW << "x" << outH << ", corners (" << x0
                               << ", " << y0 << ") (" << x3 << ", " << y3 << ")";
    }
}

TEST(CutPaths, RandomRectanglesGiveTheReferenceBytes) {
    std::mt19937 generator(20240611);
    for (int trial = 0; trial < 400; ++trial) {
        std::uniform_int_distribution<int> side(2, 90);
        const int W = side(generator);
        const int H = side(generator);
        const std::vector<uint8_t> image = randomPixels(W, H, generator);
        std::uniform_int_distribution<int> out(1, 70);
        const int outW = out(generator);
        const int outH = out(generator);
        // Corners anywhere from well outside to well inside, so that some
        // groups lie wholly outside, some straddle the border and some read
        // the last row and column.
        std::uniform_int_distribution<int> xs(-W / 2, W + W / 2);
        std::uniform_int_distribution<int> ys(-H / 2, H + H / 2);
        expectSameAsReference(image, W, H, outW, outH, xs(generator), ys(generator), xs(generator),
                          ys(generator));
    }
}

// The AVX-512 cut takes two groups of eight at once, falling back to one
// and then to the doubles, and a block of 512 columns at a time: cuts wider
// than a block whose widths end on every remainder of sixteen, tilted, on
// noise and on a ramp whose values land on halves. Said as skipped where the
// processor has no AVX-512.
TEST(CutPaths, Avx512PairsOfGroupsAndBlockEnds) {
    if (!simdLevelAvailable(SimdLevel::Avx512)) {
        GTEST_SKIP() << "AVX-512 is not available here";
    }
    std::mt19937 generator(29);
    const int W = 1400;
    const int H = 900;
    const std::vector<uint8_t> noise = randomPixels(W, H, generator);
    std::vector<uint8_t> ramp(noise.size());
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            ramp[static_cast<size_t>(y) * W + x] = static_cast<uint8_t>((x + 2 * y) / 4);
        }
    }
    const std::vector<const std::vector<uint8_t>*> images = {&noise, &ramp};
    for (const std::vector<uint8_t>* image : images) {
        for (const int outW : {8, 9, 15, 16, 17, 24, 511, 512, 513, 520, 1031, 1040, 1047}) {
            for (const int tilt : {0, 3, -40, 200}) {
                const int x3 = 20 + outW;
                const int y3 = 30 + tilt;
                ASSERT_EQ(cutWith(SimdLevel::Avx512, *image, W, H, outW, 37, 20, 30, x3, y3),
                          cutWith(SimdLevel::Reference, *image, W, H, outW, 37, 20, 30, x3, y3))
                    << "width " << outW << ", tilt " << tilt;
            }
        }
        // Scaled up by two: samples on halves of a pixel.
        const std::vector<uint8_t> reference =
            cutWith(SimdLevel::Reference, *image, W, H, 1201, 101, 10, 10, 610, 60);
        ASSERT_EQ(cutWith(SimdLevel::Avx512, *image, W, H, 1201, 101, 10, 10, 610, 60), reference);
    }
}

TEST(CutPaths, NearlyUprightCutsOfAPalmSizedImage) {
    std::mt19937 generator(7);
    const int W = 640;
    const int H = 480;
    const std::vector<uint8_t> image = randomPixels(W, H, generator);
    std::uniform_int_distribution<int> shift(-40, 40);
    for (int trial = 0; trial < 20; ++trial) {
        const int x0 = 100 + shift(generator);
        const int y0 = 60 + shift(generator);
        const int outW = 300 + shift(generator);
        const int outH = 260 + shift(generator);
        expectSameAsReference(image, W, H, outW, outH, x0, y0, x0 + outW - 1 + shift(generator) / 8,
                          y0 + outH - 1 + shift(generator) / 8);
    }
}

// The vector path reads the neighbours of eight samples from a window of
// rows whose height follows the tilt, and gathers them beyond it: every
// height, and tilts past it, in all four quadrants.
TEST(CutPaths, EveryTiltOfAPalmSizedImage) {
    std::mt19937 generator(11);
    const int W = 700;
    const int H = 600;
    const std::vector<uint8_t> image = randomPixels(W, H, generator);
    const int outW = 301;
    const int outH = 257;
    const double diagonal = std::hypot(outW - 1.0, outH - 1.0);
    const double outputAngle = std::atan2(outH - 1.0, outW - 1.0);
    for (const double degrees : {0.0, 0.4, 3.0, 8.0, 12.0, 15.0, 19.0, 25.0, 31.0, 38.0, 45.0,
                                 60.0, 89.0, 100.0, 135.0, 181.0, 200.0, 275.0, 330.0, 359.0}) {
        const double angle = outputAngle + degrees * 3.14159265358979323846 / 180.0;
        for (const double scale : {1.0, 0.55, 1.7}) {
            const int x0 = 350 - static_cast<int>(0.5 * scale * diagonal * std::cos(angle));
            const int y0 = 300 - static_cast<int>(0.5 * scale * diagonal * std::sin(angle));
            const int x3 = 350 + static_cast<int>(0.5 * scale * diagonal * std::cos(angle));
            const int y3 = 300 + static_cast<int>(0.5 * scale * diagonal * std::sin(angle));
            expectSameAsReference(image, W, H, outW, outH, x0, y0, x3, y3);
        }
    }
}

// Scaled up by two and by four, samples fall on halves and quarters of a
// pixel and many values land exactly on whole numbers, where any rounding
// of a sum shows in the truncated byte; on a ramp, on two-level stripes and
// on noise.
TEST(CutPaths, SamplesOnWholeNumbers) {
    std::mt19937 generator(13);
    const int W = 90;
    const int H = 70;
    std::vector<uint8_t> ramp(static_cast<size_t>(W) * H);
    std::vector<uint8_t> stripes(ramp.size());
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            ramp[static_cast<size_t>(y) * W + x] = static_cast<uint8_t>(3 * x + 2 * y);
            stripes[static_cast<size_t>(y) * W + x] = (x / 3 + y / 2) % 2 == 0 ? 0 : 255;
        }
    }
    const std::vector<uint8_t> noise = randomPixels(W, H, generator);
    const std::vector<const std::vector<uint8_t>*> images = {&ramp, &stripes, &noise};
    for (const std::vector<uint8_t>* image : images) {
        for (const int factor : {2, 4}) {
            expectSameAsReference(*image, W, H, factor * (W - 1) + 1, factor * (H - 1) + 1, 0, 0,
                              W - 1, H - 1);
            expectSameAsReference(*image, W, H, factor * 20 + 1, factor * 30 + 1, 5, 7, 25, 37);
        }
    }
}

TEST(CutPaths, WholeImageAndItsQuarterTurns) {
    std::mt19937 generator(3);
    const int W = 77;
    const int H = 53;
    const std::vector<uint8_t> image = randomPixels(W, H, generator);
    expectSameAsReference(image, W, H, W, H, 0, 0, W - 1, H - 1);
    expectSameAsReference(image, W, H, H, W, W - 1, 0, 0, H - 1);
    expectSameAsReference(image, W, H, W, H, W - 1, H - 1, 0, 0);
    // Scaled up and down, so that samples fall on fractions everywhere.
    expectSameAsReference(image, W, H, 3 * W, 2 * H, 0, 0, W - 1, H - 1);
    expectSameAsReference(image, W, H, W / 3, H / 2, 0, 0, W - 1, H - 1);
}

TEST(CutPaths, DegenerateAndExtremeInputs) {
    std::mt19937 generator(5);
    const std::vector<uint8_t> image = randomPixels(2, 2, generator);
    expectSameAsReference(image, 2, 2, 1, 1, 0, 0, 1, 1);
    expectSameAsReference(image, 2, 2, 9, 1, 0, 0, 1, 1);
    expectSameAsReference(image, 2, 2, 1, 9, 0, 0, 1, 1);
    expectSameAsReference(image, 2, 2, 17, 13, -2147483647, 0, 2147483647, 2147483647);
    const std::vector<uint8_t> column = randomPixels(1, 40, generator);
    expectSameAsReference(column, 1, 40, 12, 30, 0, 0, 0, 39);
}

}  // namespace
}  // namespace talvik
