// The work-raster fit of every level against the reference sampling, byte for
// byte, for input sizes below, at and above the target size, and for the
// resampling of regions of any size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "geometry/scale_into_work_raster.h"
#include "optimised/raster_fixture.h"

namespace talvik {
namespace {

using test::randomPixels;

std::vector<uint8_t> fit(SimdLevel level, const std::vector<uint8_t>& image, int W, int H,
                         int TW, int TH) {
    std::vector<uint8_t> target(static_cast<size_t>(TW) * TH, 99);
    scaleIntoWorkRaster(kernelTable(level), image.data(), W, H, target.data(), TW, TH);
    return target;
}

void expectSameFit(const std::vector<uint8_t>& image, int W, int H, int TW, int TH) {
    const std::vector<uint8_t> reference = fit(SimdLevel::Reference, image, W, H, TW, TH);
    for (SimdLevel level : test::availableLevels()) {
        ASSERT_EQ(fit(level, image, W, H, TW, TH), reference)
            << simdLevelName(level) << ", " << W << "x" << H << " into " << TW << "x" << TH;
    }
}

TEST(ScalePaths, WorkRasterFitOfManySizes) {
    std::mt19937 generator(17);
    const int sizes[][2] = {{2000, 2500}, {3000, 3500}, {800, 1000}, {1001, 251},
                            {1000, 250},  {2002, 502},  {100, 2500}, {4000, 30},
                            {1, 1},       {1, 700},     {900, 1},    {37, 41},
                            {1500, 240},  {997, 260},   {5005, 1255}, {2, 251},
                            {3, 40},      {15, 300}};
    for (const auto& size : sizes) {
        const std::vector<uint8_t> image = randomPixels(size[0], size[1], generator);
        expectSameFit(image, size[0], size[1], 1001, 251);
    }
}

// Flat areas, two-level stripes and ramps, at sizes that put samples on
// halves and quarters of a pixel: values on or next to whole numbers, where
// the vector paths must fall back on the double sums or know the value is
// exact.
TEST(ScalePaths, ValuesOnWholeNumbers) {
    std::mt19937 generator(31);
    const int sizes[][2] = {{2002, 502}, {4004, 1004}, {501, 126}, {2000, 2500}, {1001, 251}};
    for (const auto& size : sizes) {
        const int W = size[0];
        const int H = size[1];
        std::vector<uint8_t> flat(static_cast<size_t>(W) * H, 255);
        std::vector<uint8_t> stripes(flat.size());
        std::vector<uint8_t> ramp(flat.size());
        std::vector<uint8_t> patches = randomPixels(W, H, generator);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const size_t i = static_cast<size_t>(y) * W + x;
                stripes[i] = (x / 3 + y / 5) % 2 == 0 ? 0 : 255;
                ramp[i] = static_cast<uint8_t>(x + 2 * y);
                // Flat patches of random levels with sharp edges.
                patches[i] = static_cast<uint8_t>(((x / 40) * 37 + (y / 30) * 11) % 256);
            }
        }
        expectSameFit(flat, W, H, 1001, 251);
        expectSameFit(stripes, W, H, 1001, 251);
        expectSameFit(ramp, W, H, 1001, 251);
        expectSameFit(patches, W, H, 1001, 251);
    }
}

// Inputs more than twice as wide as the target: a group's eight samples
// span more than 16 bytes, and each half of the group reads a window of its
// own up to about 4.6 input columns per output column; beyond that each
// sample reads its two neighbouring pixels of a row together, up to the
// widest input taken. Random pixels, and ramps whose values sit on whole
// numbers.
TEST(ScalePaths, WideInputs) {
    std::mt19937 generator(37);
    const int sizes[][2] = {{2003, 260}, {2400, 300}, {3003, 253}, {4004, 260},
                            {4600, 251}, {4700, 251}, {4800, 300}, {9001, 260},
                            {16000, 251}, {32767, 260}};
    for (const auto& size : sizes) {
        const int W = size[0];
        const int H = size[1];
        expectSameFit(randomPixels(W, H, generator), W, H, 1001, 251);
        std::vector<uint8_t> ramp(static_cast<size_t>(W) * H);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                ramp[static_cast<size_t>(y) * W + x] = static_cast<uint8_t>(x / 3 + y);
            }
        }
        expectSameFit(ramp, W, H, 1001, 251);
    }
}

// Only the margins around the fitted region are cleared, the region itself
// being written whole: on a target that held other bytes, a uniform input
// leaves its own value inside and 0 outside, nothing of what was there.
TEST(ScalePaths, EveryByteOfTheTargetIsWritten) {
    const int sizes[][2] = {{100, 251}, {800, 1000}, {2000, 2500}, {1001, 251},
                            {37, 41},   {4000, 30},  {500, 100},   {3000, 3500}};
    for (const auto& size : sizes) {
        const std::vector<uint8_t> image(static_cast<size_t>(size[0]) * size[1], 9);
        for (SimdLevel level : test::availableLevels()) {
            const std::vector<uint8_t> target = fit(level, image, size[0], size[1], 1001, 251);
            for (size_t i = 0; i < target.size(); ++i) {
                ASSERT_TRUE(target[i] == 0 || target[i] == 9)
                    << simdLevelName(level) << ", " << size[0] << "x" << size[1] << ": byte " << i
                    << " is " << int{target[i]};
            }
        }
    }
}

TEST(ScalePaths, OtherTargetsAndRandomSizes) {
    std::mt19937 generator(23);
    std::uniform_int_distribution<int> side(1, 700);
    for (int trial = 0; trial < 60; ++trial) {
        const int W = side(generator);
        const int H = side(generator);
        const int TW = side(generator);
        const int TH = side(generator);
        const std::vector<uint8_t> image = randomPixels(W, H, generator);
        expectSameFit(image, W, H, TW, TH);
    }
    // A target wider than one block of tabled columns.
    const std::vector<uint8_t> image = randomPixels(1300, 90, generator);
    expectSameFit(image, 1300, 90, 1777, 60);
    expectSameFit(image, 1300, 90, 650, 200);
}

TEST(ScalePaths, ResampleReadsRegionsAtTheirStride) {
    std::mt19937 generator(29);
    const int stride = 300;
    const std::vector<uint8_t> image = randomPixels(stride, 200, generator);
    // Regions from column 1 on, up to the end of the rows.
    const uint8_t* region = image.data() + 1;
    for (int RW : {1, 2, 15, 16, 17, 120, 299}) {
        for (int DW : {1, 7, 8, 9, 64, 513}) {
            std::vector<uint8_t> plain(static_cast<size_t>(DW) * 40);
            std::vector<uint8_t> fast(plain.size());
            resampleBilinear(selectedKernels(), region, stride, RW, 150, fast.data(), DW, 40);
            for (int i = 0; i < 40; ++i) {
                for (int j = 0; j < DW; ++j) {
                    plain[static_cast<size_t>(i) * DW + j] = static_cast<uint8_t>(
                        std::floor(sampleBilinear(region, stride, RW, 150,
                                                  j * (static_cast<double>(RW) / DW),
                                                  i * (150.0 / 40))));
                }
            }
            ASSERT_EQ(fast, plain) << RW << " into " << DW;
        }
    }
}

}  // namespace
}  // namespace talvik
