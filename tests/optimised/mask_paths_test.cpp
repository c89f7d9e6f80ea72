// The background fill, the short-run cleaning and the edge refinement on
// bit masks against their plain pixel-by-pixel paths, byte for byte, on
// random marking rasters: noise of every density, blobs with pockets and
// overhangs, the marks 2 and 3, and bytes outside the marking values.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>

#include "optimised/raster_fixture.h"
#include "tracing/clean_runs.h"
#include "tracing/fill_background.h"

namespace talvik {
namespace {

using Stage = std::function<void(DetectionWorkspace&)>;

void expectSameStage(const DetectionWorkspace& start, const Stage& plain, const Stage& fast,
                     const char* what) {
    auto a = test::copyOf(start);
    auto b = test::copyOf(start);
    plain(*a);
    fast(*b);
    EXPECT_TRUE(test::sameBytes(a->byteRaster, b->byteRaster, sizeof a->byteRaster)) << what;
    EXPECT_TRUE(test::sameBytes(a->intRaster, b->intRaster, sizeof a->intRaster)) << what;
}

// Marking rasters: each byte 1 (bright) with the given probability, else 0,
// then blobs and bars of either value, then some bytes of other values.
void fillMarks(DetectionWorkspace& workspace, double brightness, int otherEvery,
               std::mt19937& generator) {
    std::bernoulli_distribution bright(brightness);
    for (int i = 0; i < kRasterSize; ++i) {
        workspace.byteRaster[i] = bright(generator) ? 1 : 0;
    }
    std::uniform_int_distribution<int> column(-20, kRasterWidth + 20);
    std::uniform_int_distribution<int> row(-20, kRasterHeight + 20);
    std::uniform_int_distribution<int> size(1, 80);
    std::uniform_int_distribution<int> value(0, 1);
    for (int blob = 0; blob < 40; ++blob) {
        const int x0 = column(generator);
        const int y0 = row(generator);
        const int w = size(generator);
        const int h = size(generator) / 2 + 1;
        const uint8_t v = static_cast<uint8_t>(value(generator));
        for (int r = y0; r < y0 + h; ++r) {
            for (int x = x0; x < x0 + w; ++x) {
                if (r >= 0 && r < kRasterHeight && x >= 0 && x < kRasterWidth) {
                    workspace.byteRaster[r * kRasterWidth + x] = v;
                }
            }
        }
    }
    if (otherEvery > 0) {
        std::uniform_int_distribution<int> other(2, 255);
        for (int i = 0; i < kRasterSize; i += otherEvery) {
            workspace.byteRaster[i] = static_cast<uint8_t>(other(generator) % 4 == 0 ? 2 : other(generator));
        }
    }
    std::uniform_int_distribution<int> grey(0, 255);
    for (int i = 0; i < kRasterSize; ++i) {
        workspace.intRaster[i] = grey(generator);
    }
}

TEST(MaskPaths, FillBackgroundOnRandomMarks) {
    std::mt19937 generator(71);
    for (double brightness : {0.0, 0.3, 0.55, 0.7, 0.9, 1.0}) {
        for (int otherEvery : {0, 97}) {
            auto workspace = test::emptyWorkspace(2000, 2500);
            fillMarks(*workspace, brightness, otherEvery, generator);
            expectSameStage(*workspace, fillBackgroundReference, fillBackground, "fill");
        }
    }
}

// A dark hand with pockets: bright holes, pockets open toward row 0 and
// toward the palm, overhangs and corridors that need sideways moves.
TEST(MaskPaths, FillBackgroundOnPockets) {
    auto workspace = test::emptyWorkspace(1000, 250);
    uint8_t* b = workspace->byteRaster;
    std::fill(b, b + kRasterSize, 1);
    auto box = [&](int x0, int y0, int x1, int y1, uint8_t v) {
        for (int r = y0; r < y1; ++r) {
            for (int x = x0; x < x1; ++x) {
                b[r * kRasterWidth + x] = v;
            }
        }
    };
    box(100, 50, 900, 240, 0);   // the hand
    box(200, 100, 260, 150, 1);  // a hole
    box(300, 40, 340, 120, 1);   // a pocket open toward row 0
    box(400, 150, 460, 240, 1);  // a pocket open toward the palm side
    box(500, 60, 600, 70, 1);    // an overhang's corridor ...
    box(590, 60, 600, 130, 1);   // ... that turns down
    box(700, 100, 701, 200, 2);  // a mark
    box(800, 48, 801, 49, 1);    // corner contact only
    expectSameStage(*workspace, fillBackgroundReference, fillBackground, "pockets");
}

TEST(MaskPaths, ShortRunCleaningOnRandomMarks) {
    std::mt19937 generator(73);
    for (double brightness : {0.0, 0.05, 0.2, 0.5, 0.8, 1.0}) {
        for (int otherEvery : {0, 89}) {
            auto workspace = test::emptyWorkspace(2000, 2500);
            fillMarks(*workspace, brightness, otherEvery, generator);
            expectSameStage(*workspace, removeShortDarkRunsReference, removeShortDarkRuns,
                            "short runs");
        }
    }
}

// Runs of every length around the limits, along rows and columns.
TEST(MaskPaths, ShortRunCleaningAtTheLimits) {
    auto workspace = test::emptyWorkspace(1000, 250);
    uint8_t* b = workspace->byteRaster;
    std::fill(b, b + kRasterSize, 1);
    int x = 0;
    for (int length = 1; x + length < kRasterWidth; ++length) {
        for (int r = 0; r < kRasterHeight; ++r) {
            // Column runs of 1 to 9 rows, repeating down the raster.
            if (r % 10 < 1 + length % 9) {
                for (int c = x; c < x + length; ++c) {
                    b[r * kRasterWidth + c] = 0;
                }
            }
        }
        x += length + 1 + length % 3;
    }
    expectSameStage(*workspace, removeShortDarkRunsReference, removeShortDarkRuns, "limits");
}

TEST(MaskPaths, EdgeRefinementOnRandomMarks) {
    std::mt19937 generator(79);
    for (double brightness : {0.0, 0.1, 0.5, 0.9, 1.0}) {
        for (int otherEvery : {0, 61}) {
            auto workspace = test::emptyWorkspace(2000, 2500);
            fillMarks(*workspace, brightness, otherEvery, generator);
            expectSameStage(*workspace, refineRowEdgesReference, refineRowEdges, "edges");
        }
    }
    // Grey values beyond a byte, read as unsigned.
    auto workspace = test::emptyWorkspace(2000, 2500);
    fillMarks(*workspace, 0.5, 0, generator);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    for (int i = 0; i < kRasterSize; i += 3) {
        workspace->intRaster[i] = any(generator);
    }
    expectSameStage(*workspace, refineRowEdgesReference, refineRowEdges, "wide grey");
}

// The three stages in the order of the pipeline, on a binarised-like raster.
TEST(MaskPaths, StagesInPipelineOrder) {
    std::mt19937 generator(83);
    for (int trial = 0; trial < 4; ++trial) {
        auto plain = test::emptyWorkspace(2000, 2500);
        fillMarks(*plain, 0.6, 0, generator);
        auto fast = test::copyOf(*plain);
        fillBackgroundReference(*plain);
        removeShortDarkRunsReference(*plain);
        refineRowEdgesReference(*plain);
        fillBackgroundReference(*plain);
        fillBackground(*fast);
        removeShortDarkRuns(*fast);
        refineRowEdges(*fast);
        fillBackground(*fast);
        EXPECT_TRUE(test::sameBytes(plain->byteRaster, fast->byteRaster, sizeof plain->byteRaster));
    }
}

}  // namespace
}  // namespace talvik
