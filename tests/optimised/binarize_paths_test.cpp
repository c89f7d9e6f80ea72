// The binarisation on bit masks against the pixel-by-pixel growth, byte for
// byte, on random rasters with finger bands, and on cells beyond a byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "optimised/raster_fixture.h"
#include "tracing/binarize_with_growth.h"

namespace talvik {
namespace {

// Binarises copies of one prepared workspace, once by the reference and once at each available
// SIMD level, and requires both rasters to match in full. Each test fills the int raster, in most
// cases adds finger lines, and passes the workspace here. The start is const and each run gets its
// own copy, so no level sees what another wrote. A mismatch does not stop the loop, so the
// remaining levels still report.
void expectSameBinarisation(const DetectionWorkspace& start, const char* what) {
    auto reference = test::copyOf(start);
    binarizeWithGrowthReference(*reference);
    for (const SimdLevel level : test::availableLevels()) {
        auto staged = test::copyAtLevel(start, level);
        binarizeWithGrowth(*staged);
        EXPECT_TRUE(test::sameBytes(reference->byteRaster, staged->byteRaster,
                                    sizeof reference->byteRaster))
            << what << ", " << simdLevelName(level);
        EXPECT_TRUE(test::sameBytes(reference->intRaster, staged->intRaster,
                                    sizeof reference->intRaster))
            << what << ", " << simdLevelName(level);
    }
}

// Sets only x1 and x2 of each line and leaves its other fields as they were. The two ends are
// drawn independently, so a line may lean either way or lie partly or wholly beside the raster: a
// draw of -40 gives x1 = -39.5. A count of 0 leaves the raster without bands.
void addFingerLines(DetectionWorkspace& workspace, std::mt19937& generator) {
    std::uniform_int_distribution<int> count(0, 4);
    std::uniform_int_distribution<int> column(-40, kRasterWidth + 40);
    workspace.fingerLineCount = count(generator);
    for (int k = 0; k < workspace.fingerLineCount; ++k) {
        workspace.fingerLines[k].x1 = column(generator) + 0.5;
        workspace.fingerLines[k].x2 = column(generator) + 0.25;
    }
}

TEST(BinarizePaths, RandomRastersWithBands) {
    std::mt19937 generator(53);
    const test::RasterRecipe recipes[] = {
        {0, 255, 4, 6, 20, 230},
        {60, 200, 6, 4, 10, 250},
        {0, 255, 0, 0, 0, 0},
        {100, 110, 8, 8, 40, 200},  // growth thresholds inside the noise
    };
    for (const test::RasterRecipe& recipe : recipes) {
        for (int trial = 0; trial < 6; ++trial) {
            auto workspace = test::emptyWorkspace(2000, 2500);
            test::fillRandomRaster(*workspace, recipe, generator);
            addFingerLines(*workspace, generator);
            expectSameBinarisation(*workspace, "random raster");
        }
    }
}

// Smoothed rasters, as the pipeline hands them over: large smooth regions,
// where the growth reaches far along rows and columns.
TEST(BinarizePaths, SmoothBlobs) {
    std::mt19937 generator(59);
    std::uniform_int_distribution<int> centre(0, kRasterWidth);
    std::uniform_int_distribution<int> radius(5, 120);
    for (int trial = 0; trial < 8; ++trial) {
        auto workspace = test::emptyWorkspace(1600, 2000);
        for (int r = 0; r < kRasterHeight; ++r) {
            for (int x = 0; x < kRasterWidth; ++x) {
                // The background stays within 200 to 239: x = 10, r = 10 gives 100 % 40 = 20, so
                // 220.
                workspace->intRaster[r * kRasterWidth + x] = 200 + (x * 7 + r * 3) % 40;
            }
        }
        for (int blob = 0; blob < 12; ++blob) {
            const int cx = centre(generator);
            const int cy = centre(generator) / 4;
            const int rr = radius(generator);
            for (int r = 0; r < kRasterHeight; ++r) {
                for (int x = 0; x < kRasterWidth; ++x) {
                    const int d2 = (x - cx) * (x - cx) + (r - cy) * (r - cy);
                    if (d2 < rr * rr) {
                        // Grey rises from 40 at the centre to at most 189 at the rim, because d2
                        // is below rr * rr: with rr = 10, d2 = 50 gives 40 + 75 = 115. Every blob
                        // therefore stays darker than the background, and a later blob overwrites
                        // an earlier one where they overlap.
                        workspace->intRaster[r * kRasterWidth + x] = 40 + d2 * 150 / (rr * rr);
                    }
                }
            }
        }
        addFingerLines(*workspace, generator);
        expectSameBinarisation(*workspace, "smooth blobs");
    }
}

TEST(BinarizePaths, UniformAndWideCells) {
    for (int32_t value : {0, 1, 200, 255}) {
        auto workspace = test::emptyWorkspace(1000, 250);
        for (int32_t& cell : workspace->intRaster) {
            cell = value;
        }
        expectSameBinarisation(*workspace, "uniform");
    }
    // Values read as unsigned up to 2^32 - 1: the thresholds leave the byte
    // range, and negative cells are the brightest.
    std::mt19937 generator(61);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    for (int trial = 0; trial < 4; ++trial) {
        auto workspace = test::emptyWorkspace(2000, 2500);
        test::fillRandomRaster(*workspace, test::RasterRecipe{}, generator);
        // The stride grows with the trial: trial 0 replaces every cell, trial 1 every second,
        // trial 2 every third. Trial 3 sets every fourth cell to -1, which reads as 4294967295
        // unsigned.
        for (int i = 0; i < kRasterSize; i += trial + 1) {
            workspace->intRaster[i] = trial == 3 ? -1 : any(generator);
        }
        addFingerLines(*workspace, generator);
        expectSameBinarisation(*workspace, "wide cells");
    }
}

}  // namespace
}  // namespace talvik
