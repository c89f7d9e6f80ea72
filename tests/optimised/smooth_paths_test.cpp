// The vector smoothing and the fused repeated smoothing at every level against
// the reference smoothing applied as often, byte for byte in both rasters.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "optimised/raster_fixture.h"
#include "preparation/smooth_raster.h"

namespace talvik {
namespace {

// Both rasters are compared over their full size, and the checks are non-fatal: when the int
// raster differs, the byte raster is still compared. The text in what labels the failing case.
void expectSameRasters(const DetectionWorkspace& a, const DetectionWorkspace& b,
                       const char* what) {
    EXPECT_TRUE(test::sameBytes(a.intRaster, b.intRaster, sizeof a.intRaster)) << what;
    EXPECT_TRUE(test::sameBytes(a.byteRaster, b.byteRaster, sizeof a.byteRaster)) << what;
}

TEST(SmoothPaths, OneSmoothingOfAnyCells) {
    // The fixed seed gives the same cells on every run, so a failure can be repeated.
    std::mt19937 generator(41);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> bytes(0, 255);
    std::uniform_int_distribution<int32_t> near(-3, 258);
    for (int trial = 0; trial < 6; ++trial) {
        auto start = test::emptyWorkspace(2000, 2500);
        for (int32_t& cell : start->intRaster) {
            // Two trials for each kind of input: 0 and 1 hold byte values, 2 and 3 reach three
            // beyond either end of a byte (-3 to 258), 4 and 5 span the whole int32_t range.
            cell = trial < 2 ? bytes(generator) : trial < 4 ? near(generator) : any(generator);
        }
        auto reference = test::copyOf(*start);
        smoothRasterReference(*reference, 1);
        for (const SimdLevel level : test::availableLevels()) {
            // Smoothing changes the workspace it is given, so each level starts from its own copy
            // of the unsmoothed cells.
            auto staged = test::copyAtLevel(*start, level);
            smoothRaster(*staged);
            expectSameRasters(*reference, *staged, simdLevelName(level));
        }
    }
}

TEST(SmoothPaths, RepeatedSmoothingEqualsThatManySmoothings) {
    std::mt19937 generator(43);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    // Starts at 0, where the repeated call must agree with a reference that was applied no times
    // at all.
    for (int times = 0; times <= 11; ++times) {
        auto start = test::emptyWorkspace(2000, 2500);
        test::RasterRecipe recipe;
        test::fillRandomRaster(*start, recipe, generator);
        // True for 2, 5, 8 and 11 repeats; the other counts run on the recipe's cells alone.
        if (times % 3 == 2) {
            // The first smoothing also takes cells beyond a byte.
            for (int i = 0; i < kRasterSize; i += 13) {
                start->intRaster[i] = any(generator);
            }
        }
        auto reference = test::copyOf(*start);
        smoothRasterReference(*reference, times);
        for (const SimdLevel level : test::availableLevels()) {
            auto staged = test::copyAtLevel(*start, level);
            smoothRasterRepeated(*staged, times);
            expectSameRasters(
                *reference, *staged,
                ("repeated " + std::to_string(times) + ", " + simdLevelName(level)).c_str());
        }
    }
}

TEST(SmoothPaths, UniformExtremes) {
    for (int32_t value : {0, 1, 2, 3, 254, 255}) {
        auto plain = test::emptyWorkspace(1000, 250);
        for (int32_t& cell : plain->intRaster) {
            cell = value;
        }
        // The copy has to be taken before the reference smooths plain in place, or the two would
        // start from different cells.
        auto fast = test::copyOf(*plain);
        smoothRasterReference(*plain, 5);
        smoothRasterRepeated(*fast, 5);
        expectSameRasters(*plain, *fast, "uniform");
    }
}

}  // namespace
}  // namespace talvik
