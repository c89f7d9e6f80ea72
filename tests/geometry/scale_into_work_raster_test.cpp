#include "geometry/scale_into_work_raster.h"
#include "pipeline/kernel_selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "support/images.h"

namespace talvik {
namespace {

constexpr int kTargetWidth = 1001;
constexpr int kTargetHeight = 251;

test::GreyImage randomImage(int width, int height, unsigned seed) {
    test::GreyImage image = test::makeImage(width, height, 0);
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> value(0, 255);
    for (uint8_t& pixel : image.pixels) {
        pixel = static_cast<uint8_t>(value(generator));
    }
    return image;
}

struct Raster {
    int width;
    int height;
    std::vector<uint8_t> pixels;

    Raster(int w, int h, uint8_t fill)
        : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Raster scaled(const test::GreyImage& image, int targetWidth = kTargetWidth,
              int targetHeight = kTargetHeight) {
    Raster target(targetWidth, targetHeight, 0);
    EXPECT_TRUE(scaleIntoWorkRaster(selectedKernels(), image.pixels.data(), image.width,
                                    image.height, target.pixels.data(), targetWidth, targetHeight));
    return target;
}

// A pixel of the last column (row) is sampled at 0.99999999 of the way from
// the one before it, so it drops by one when that neighbour is darker.
int clampedLast(int last, int before) { return before < last ? last - 1 : last; }

TEST(ScaleIntoWorkRaster, SameSizeCopiesExceptThroughTheLastColumnAndRowClamp) {
    const test::GreyImage image = randomImage(kTargetWidth, kTargetHeight, 7);
    const Raster target = scaled(image);

    int droppedInLastColumn = 0;
    for (int y = 0; y < kTargetHeight - 1; ++y) {
        for (int x = 0; x < kTargetWidth - 1; ++x) {
            ASSERT_EQ(target.at(x, y), image.at(x, y)) << x << ", " << y;
        }
        const int last = image.at(kTargetWidth - 1, y);
        const int expected = clampedLast(last, image.at(kTargetWidth - 2, y));
        ASSERT_EQ(target.at(kTargetWidth - 1, y), expected) << "row " << y;
        droppedInLastColumn += expected != last;
    }
    int droppedInLastRow = 0;
    for (int x = 0; x < kTargetWidth - 1; ++x) {
        const int last = image.at(x, kTargetHeight - 1);
        const int expected = clampedLast(last, image.at(x, kTargetHeight - 2));
        ASSERT_EQ(target.at(x, kTargetHeight - 1), expected) << "column " << x;
        droppedInLastRow += expected != last;
    }
    // Both outcomes of the clamp occur in a random image.
    EXPECT_GT(droppedInLastColumn, 0);
    EXPECT_LT(droppedInLastColumn, kTargetHeight - 1);
    EXPECT_GT(droppedInLastRow, 0);
    EXPECT_LT(droppedInLastRow, kTargetWidth - 1);
}

struct FitCase {
    int width;
    int height;
    int firstColumn;  // of the stretched image in the target
    int lastColumn;
    int firstRow;
    int lastRow;
};

class ScaleFit : public ::testing::TestWithParam<FitCase> {};

// A uniform input comes out uniform, so the filled area shows where the fit
// puts the stretched image; everything around it is 0.
TEST_P(ScaleFit, StretchedImageCoversTheFittedRegionOnly) {
    const FitCase c = GetParam();
    const Raster target = scaled(test::makeImage(c.width, c.height, 9));
    for (int y = 0; y < kTargetHeight; ++y) {
        for (int x = 0; x < kTargetWidth; ++x) {
            const bool inside = x >= c.firstColumn && x <= c.lastColumn &&
                                y >= c.firstRow && y <= c.lastRow;
            ASSERT_EQ(target.at(x, y), inside ? 9 : 0) << x << ", " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ScaleFit,
    ::testing::Values(
        // 100 wide: RW = 99, DW = 990, centred by DX = 5.
        FitCase{100, 251, 5, 994, 0, 250},
        // Wider and taller than the target: the last column and row stay 0.
        FitCase{1200, 1500, 0, 999, 0, 249}, FitCase{1600, 2000, 0, 999, 0, 249},
        // Multiples of the target size fill all of it.
        FitCase{2002, 502, 0, 1000, 0, 250},
        // Narrower than the target but not by a rounding step.
        FitCase{500, 100, 0, 999, 0, 249},
        // Two columns: only one fits the single-precision fit, centred.
        FitCase{2, 251, 250, 749, 0, 250}));

TEST(ScaleIntoWorkRaster, HundredPixelWideInputStartsAtColumnFive) {
    test::GreyImage image = test::makeImage(100, kTargetHeight, 0);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            image.at(x, y) = static_cast<uint8_t>(x + y % 100 + 1);
        }
    }
    const Raster target = scaled(image);
    // The grid starts at the region's top-left pixel, no half-pixel offset.
    for (int y = 0; y < kTargetHeight - 1; ++y) {
        ASSERT_EQ(target.at(4, y), 0);
        ASSERT_EQ(target.at(5, y), image.at(0, y)) << "row " << y;
        ASSERT_EQ(target.at(995, y), 0);
    }
    // 99 source columns over 990: every tenth column is a source column.
    EXPECT_EQ(target.at(5 + 10 * 42, 17), image.at(42, 17));
}

struct InvalidCase {
    bool nullImage;
    int width;
    int height;
    int targetWidth;
    int targetHeight;
};

class ScaleRejects : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(ScaleRejects, ReturnsFalseAndLeavesTargetUntouched) {
    const InvalidCase c = GetParam();
    const test::GreyImage image = test::makeImage(40000, 2, 200);
    std::vector<uint8_t> target(static_cast<size_t>(kTargetWidth) * kTargetHeight, 77);
    EXPECT_FALSE(scaleIntoWorkRaster(selectedKernels(), c.nullImage ? nullptr : image.pixels.data(),
                                     c.width, c.height,
                                     target.data(),
                                     c.targetWidth, c.targetHeight));
    for (uint8_t pixel : target) {
        ASSERT_EQ(pixel, 77);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ScaleRejects,
    ::testing::Values(InvalidCase{false, 0, 2, kTargetWidth, kTargetHeight},
                      InvalidCase{false, 100, 0, kTargetWidth, kTargetHeight},
                      InvalidCase{false, -5, 2, kTargetWidth, kTargetHeight},
                      InvalidCase{false, 100, -1, kTargetWidth, kTargetHeight},
                      InvalidCase{false, 100, 2, 0, kTargetHeight},
                      InvalidCase{false, 100, 2, kTargetWidth, -251},
                      InvalidCase{true, 100, 2, kTargetWidth, kTargetHeight},
                      // Wider than the 16-bit region sizes hold.
                      InvalidCase{false, 40000, 2, kTargetWidth, kTargetHeight},
                      InvalidCase{false, 2, 40000, kTargetWidth, kTargetHeight}));

TEST(ScaleIntoWorkRaster, NullTargetIsRejected) {
    const test::GreyImage image = test::makeImage(10, 10, 1);
    EXPECT_FALSE(scaleIntoWorkRaster(selectedKernels(), image.pixels.data(), 10, 10, nullptr,
                                     kTargetWidth, kTargetHeight));
}

TEST(ScaleIntoWorkRaster, WidestInputIsAccepted) {
    const test::GreyImage wide = test::makeImage(32767, 1, 5);
    const Raster target = scaled(wide);
    EXPECT_EQ(target.at(0, 0), 5);
    EXPECT_EQ(target.at(999, 249), 5);
    EXPECT_EQ(target.at(1000, 0), 0);
}

// One row high: the region is the whole input, and the lower neighbour of
// the clamp must be the row itself, not the byte after the image.
TEST(ScaleIntoWorkRaster, OnePixelHighInputRepeatsItsRow) {
    const test::GreyImage image = randomImage(kTargetWidth, 1, 3);
    const Raster target = scaled(image);
    for (int y = 0; y < kTargetHeight - 1; ++y) {
        for (int x = 0; x < kTargetWidth - 1; ++x) {
            ASSERT_EQ(target.at(x, y), image.at(x, 0)) << x << ", " << y;
        }
    }
    for (int x = 0; x < kTargetWidth; ++x) {
        ASSERT_EQ(target.at(x, kTargetHeight - 1), 0);
    }
}

// A one-column input fits a 251-wide target as a region of one column,
// whose right neighbour must be the column itself, not the next row's pixel
// or the byte after the image.
TEST(ScaleIntoWorkRaster, OnePixelWideInputRepeatsItsColumn) {
    const test::GreyImage image = randomImage(1, kTargetHeight, 5);
    const Raster target = scaled(image, kTargetHeight, kTargetHeight);
    for (int y = 0; y < kTargetHeight - 1; ++y) {
        for (int x = 0; x < kTargetHeight - 1; ++x) {
            ASSERT_EQ(target.at(x, y), image.at(0, y)) << x << ", " << y;
        }
    }
}

// Into the work raster a one-column input is too narrow for the fit: the
// single-precision width rounds to no column, and the raster stays 0.
TEST(ScaleIntoWorkRaster, OnePixelWideInputLeavesWorkRasterZero) {
    const test::GreyImage image = test::makeImage(1, kTargetHeight, 200);
    const Raster target = scaled(image);
    for (uint8_t pixel : target.pixels) {
        ASSERT_EQ(pixel, 0);
    }
}

// A two-column input fits as a one-column region sampled from inside the
// image: the brighter second column must not seep into the first.
TEST(ScaleIntoWorkRaster, OneColumnRegionDoesNotReadTheNextColumn) {
    test::GreyImage image = test::makeImage(2, kTargetHeight, 60);
    test::fillRect(image, 1, 0, 2, kTargetHeight, 250);
    const Raster target = scaled(image);
    for (int y = 0; y < kTargetHeight; ++y) {
        for (int x = 250; x < 750; ++x) {
            ASSERT_EQ(target.at(x, y), 60) << x << ", " << y;
        }
    }
}

TEST(SampleBilinear, ClampsToTheRaster) {
    const uint8_t raster[2][3] = {{0, 100, 200}, {50, 150, 250}};
    const uint8_t* pixels = &raster[0][0];
    EXPECT_DOUBLE_EQ(sampleBilinear(pixels, 3, 3, 2, 0.5, 0.0), 50.0);
    EXPECT_DOUBLE_EQ(sampleBilinear(pixels, 3, 3, 2, 1.0, 0.5), 125.0);
    EXPECT_DOUBLE_EQ(sampleBilinear(pixels, 3, 3, 2, -4.0, -1.0), 0.0);
    EXPECT_DOUBLE_EQ(sampleBilinear(pixels, 3, 3, 2, std::nan(""), 0.0), 0.0);
    // At and beyond the last column: 0.99999999 of the last, 0.00000001 of
    // the one before.
    const double last = sampleBilinear(pixels, 3, 3, 2, 2.0, 0.0);
    EXPECT_LT(last, 200.0);
    EXPECT_NEAR(last, 200.0 - 1e-6, 1e-9);
    EXPECT_DOUBLE_EQ(sampleBilinear(pixels, 3, 3, 2, 9.0, 0.0), last);
}

// Rows `stride` bytes apart: a region inside a wider raster.
TEST(ResampleBilinear, ReadsRegionAtItsStride) {
    const uint8_t raster[4][5] = {{10, 20, 30, 99, 99},
                                  {40, 50, 60, 99, 99},
                                  {70, 80, 90, 99, 99},
                                  {99, 99, 99, 99, 99}};
    uint8_t out[2 * 2] = {};
    // 3 x 3 onto 2 x 2 samples at 0 and 1.5 on each axis.
    resampleBilinear(selectedKernels(), &raster[0][0], 5, 3, 3, out, 2, 2);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], 25);
    EXPECT_EQ(out[2], 55);
    EXPECT_EQ(out[3], 70);
}

TEST(ResampleBilinear, SinglePixelRasterFillsTheOutput) {
    const std::vector<uint8_t> raster(1, 123);
    std::vector<uint8_t> out(5 * 4, 0);
    resampleBilinear(selectedKernels(), raster.data(), 1, 1, 1, out.data(), 5, 4);
    for (uint8_t pixel : out) {
        ASSERT_EQ(pixel, 123);
    }
}

}  // namespace
}  // namespace talvik
