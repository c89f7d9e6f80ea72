// The border-column suppression and the lower-half stretch against their
// references, byte for byte, on random rasters with dark border bands and
// on cells beyond a byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>

#include "optimised/raster_fixture.h"
#include "preparation/stretch_lower_half.h"
#include "preparation/suppress_border_columns.h"

namespace talvik {
namespace {

using Stage = std::function<void(DetectionWorkspace&)>;

// The stage at every level against its reference.
void expectSameStage(const DetectionWorkspace& start, const Stage& reference, const Stage& stage,
                     const char* what) {
    // Stages change the raster in place, so the reference and each level work on their own copy
    // and start stays as it was for the next one.
    auto a = test::copyOf(start);
    reference(*a);
    for (const SimdLevel level : test::availableLevels()) {
        // The level travels in the kernels pointer of the copy, so the process-wide selection is
        // neither read nor changed here.
        auto c = test::copyAtLevel(start, level);
        stage(*c);
        // Only intRaster is compared; the kernels pointers of the two workspaces may differ by
        // design.
        EXPECT_TRUE(test::sameBytes(a->intRaster, c->intRaster, sizeof a->intRaster))
            << what << ", " << simdLevelName(level);
    }
}

// Dark bands near the borders, of several widths and depths, on noise.
void addBorderBands(DetectionWorkspace& workspace, std::mt19937& generator) {
    // A band starts at column 140 at the latest and is at most 40 wide, so it ends by column 179,
    // counted from either border. Bands may overlap, and the later one then overwrites the
    // earlier.
    std::uniform_int_distribution<int> start(0, 140);
    std::uniform_int_distribution<int> width(1, 40);
    std::uniform_int_distribution<int> level(0, 120);
    for (int band = 0; band < 3; ++band) {
        const int x0 = start(generator);
        const int w = width(generator);
        const int v = level(generator);
        for (int r = 0; r < kRasterHeight; ++r) {
            for (int x = x0; x < x0 + w && x < kRasterWidth; ++x) {
                workspace.intRaster[r * kRasterWidth + x] = v;
                // The same band mirrored: x = 0 lands on the last column. Its value is 5 higher,
                // so the two borders are not symmetric. The bound on x keeps this index within the
                // row as well.
                workspace.intRaster[r * kRasterWidth + kRasterWidth - 1 - x] = v + 5;
            }
        }
    }
}

TEST(PreparationPaths, BorderSuppression) {
    std::mt19937 generator(89);
    // In field order: noise range, bars, blocks, bar value, block value. The first recipe is noise
    // from 100 to 255 with four blocks of 0 and no bars; the last is nearly flat, 200 to 210, so
    // the bands stand out alone.
    const test::RasterRecipe recipes[] = {{100, 255, 0, 4, 0, 0}, {0, 255, 4, 6, 20, 230},
                                          {200, 210, 0, 0, 0, 0}};
    for (const test::RasterRecipe& recipe : recipes) {
        for (int trial = 0; trial < 5; ++trial) {
            auto workspace = test::emptyWorkspace(2000, 2500);
            test::fillRandomRaster(*workspace, recipe, generator);
            // Must follow the fill, which writes every cell and would erase the bands.
            addBorderBands(*workspace, generator);
            expectSameStage(*workspace, suppressBorderColumnsReference, suppressBorderColumns,
                            "border bands");
        }
    }
    // Covers the full range of a cell, so a path that narrows values to fewer bits without
    // checking them gives a different raster.
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    for (int trial = 0; trial < 3; ++trial) {
        auto workspace = test::emptyWorkspace(2000, 2500);
        for (int32_t& cell : workspace->intRaster) {
            cell = any(generator);
        }
        addBorderBands(*workspace, generator);
        expectSameStage(*workspace, suppressBorderColumnsReference, suppressBorderColumns,
                        "any cells");
    }
}

TEST(PreparationPaths, LowerHalfStretch) {
    std::mt19937 generator(97);
    // The ranges run from wide to none: the fourth recipe sets every cell to 128, leaving no
    // spread between darkest and brightest, and the last has a narrow bright range without bars or
    // blocks to widen it.
    const test::RasterRecipe recipes[] = {{0, 255, 4, 6, 20, 230}, {180, 240, 0, 10, 0, 255},
                                          {0, 40, 2, 2, 0, 255},   {128, 128, 0, 0, 0, 0},
                                          {200, 240, 0, 0, 0, 0}};
    for (const test::RasterRecipe& recipe : recipes) {
        for (int trial = 0; trial < 3; ++trial) {
            auto workspace = test::emptyWorkspace(2000, 2500);
            test::fillRandomRaster(*workspace, recipe, generator);
            expectSameStage(*workspace, stretchLowerHalfReference, stretchLowerHalf, "stretch");
        }
    }
    // Cells beyond a byte go through the formula instead of the table.
    std::uniform_int_distribution<int32_t> any(-100000, 100000);
    std::uniform_int_distribution<int32_t> extreme(INT32_MIN, INT32_MAX);
    for (int trial = 0; trial < 4; ++trial) {
        auto workspace = test::emptyWorkspace(2000, 2500);
        test::fillRandomRaster(*workspace, test::RasterRecipe{}, generator);
        // The step grows from 5 to 8 over the trials, so wide cells sit among ordinary byte values
        // at changing distances. Trials 0 to 2 stay within 100000 of zero; trial 3 draws from the
        // whole 32-bit range.
        for (int i = 0; i < kRasterSize; i += 5 + trial) {
            workspace->intRaster[i] = trial == 3 ? extreme(generator) : any(generator);
        }
        expectSameStage(*workspace, stretchLowerHalfReference, stretchLowerHalf, "wide cells");
    }
}

}  // namespace
}  // namespace talvik
