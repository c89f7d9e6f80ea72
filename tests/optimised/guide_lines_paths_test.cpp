// The finger and gap line search of every level against the line-by-line
// search: the same lines, tracks and counts, and the same scoring raster
// with its cleared bands, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "optimised/raster_fixture.h"
#include "preparation/find_guide_lines.h"

namespace talvik {
namespace {

struct SearchResult {
    int fingerCount = 0;
    int gapCount = 0;
    LineSegment fingerLines[4];
    LineSegment gapLines[5];
    TrackRecord fingerTracks[4];
    TrackRecord gapTracks[5];
    std::vector<uint8_t> fingerRaster;
    std::vector<uint8_t> gapRaster;
};

// Finger search, then the gap search between the lines found, as the
// pipeline runs them: the stage through the level's kernels, or without a
// level the reference.
std::unique_ptr<SearchResult> search(const DetectionWorkspace& start,
                                     std::optional<SimdLevel> level) {
    auto workspace = level ? test::copyAtLevel(start, *level) : test::copyOf(start);
    auto result = std::make_unique<SearchResult>();
    for (TrackRecord& track : result->fingerTracks) {
        resetTrackRecord(track);
    }
    for (TrackRecord& track : result->gapTracks) {
        resetTrackRecord(track);
    }
    auto run = [&](TrackRecord* tracks, LineSegment* lines, const LineSegment* bounds,
                   int32_t* count, int requested) {
        if (level) {
            findGuideLines(*workspace, tracks, lines, bounds, count, requested);
        } else {
            findGuideLinesReference(*workspace, tracks, lines, bounds, count, requested);
        }
    };
    run(result->fingerTracks, workspace->fingerLines, nullptr, &workspace->fingerLineCount, 4);
    result->fingerRaster.assign(workspace->byteRaster, workspace->byteRaster + kRasterSize);
    run(result->gapTracks, workspace->gapLines, workspace->fingerLines,
        &workspace->gapLineCount, workspace->fingerLineCount - 1);
    result->gapRaster.assign(workspace->byteRaster, workspace->byteRaster + kRasterSize);
    result->fingerCount = workspace->fingerLineCount;
    result->gapCount = workspace->gapLineCount;
    std::memcpy(result->fingerLines, workspace->fingerLines, sizeof result->fingerLines);
    std::memcpy(result->gapLines, workspace->gapLines, sizeof result->gapLines);
    return result;
}

// Returns the number of gap lines the reference found, so that callers
// can check that their rasters reach the gap search at all.
int expectSameSearch(const DetectionWorkspace& start, const char* what) {
    const auto plain = search(start, std::nullopt);
    for (SimdLevel level : test::availableLevels()) {
        const auto fast = search(start, level);
        SCOPED_TRACE(std::string(what) + ", " + simdLevelName(level));
        EXPECT_EQ(fast->fingerCount, plain->fingerCount);
        EXPECT_EQ(fast->gapCount, plain->gapCount);
        if (fast->fingerCount != plain->fingerCount || fast->gapCount != plain->gapCount) {
            continue;
        }
        EXPECT_TRUE(test::sameBytes(fast->fingerLines, plain->fingerLines,
                                    sizeof plain->fingerLines));
        EXPECT_TRUE(test::sameBytes(fast->gapLines, plain->gapLines, sizeof plain->gapLines));
        for (int i = 0; i < plain->fingerCount; ++i) {
            EXPECT_TRUE(test::sameBytes(&fast->fingerTracks[i].segment,
                                        &plain->fingerTracks[i].segment, sizeof(LineSegment)));
        }
        for (int i = 0; i < plain->gapCount; ++i) {
            EXPECT_TRUE(test::sameBytes(&fast->gapTracks[i].segment,
                                        &plain->gapTracks[i].segment, sizeof(LineSegment)));
        }
        EXPECT_EQ(fast->fingerRaster, plain->fingerRaster);
        EXPECT_EQ(fast->gapRaster, plain->gapRaster);
    }
    return plain->gapCount;
}

struct InputShape {
    int width;
    int height;
};

class GuideLinePaths : public ::testing::TestWithParam<InputShape> {};

// Input shapes set the slant unit 100 * height / width, and with it how many
// tops each pivot has and how far shallow lines run beyond the raster.
TEST_P(GuideLinePaths, RandomRastersGiveTheReferenceSearch) {
    const InputShape shape = GetParam();
    std::mt19937 generator(static_cast<unsigned>(shape.width * 7919 + shape.height));
    const test::RasterRecipe recipes[] = {
        {0, 255, 4, 6, 20, 230},   // noise reaching both ends: floor values 0
        {30, 220, 4, 6, 40, 200},  // no value at either end: floor values above 0
        {90, 160, 6, 0, 10, 250},  // dark bars on flat grey
        {0, 255, 0, 12, 0, 255},   // blocks only
    };
    int gapLines = 0;
    for (const test::RasterRecipe& recipe : recipes) {
        for (int trial = 0; trial < 2; ++trial) {
            auto workspace = test::emptyWorkspace(shape.width, shape.height);
            test::fillRandomRaster(*workspace, recipe, generator);
            gapLines += expectSameSearch(*workspace, "random raster");
        }
    }
    EXPECT_GT(gapLines, 0) << "the rasters never reached the gap search";
}

INSTANTIATE_TEST_SUITE_P(Shapes, GuideLinePaths,
                         ::testing::Values(InputShape{2000, 2500}, InputShape{1200, 1500},
                                           InputShape{2500, 2000}, InputShape{3000, 700},
                                           InputShape{1000, 4000}, InputShape{401, 2000}));

TEST(GuideLinePaths, UniformAndStripedRasters) {
    for (int value : {0, 1, 128, 254, 255}) {
        auto workspace = test::emptyWorkspace(2000, 2500);
        for (int i = 0; i < kRasterSize; ++i) {
            workspace->intRaster[i] = value;
        }
        expectSameSearch(*workspace, "uniform raster");
    }
    // Rows alternately dark and bright at a tall shape: every pass finds a
    // line in both modes, over long shallow walks.
    auto stripes = test::emptyWorkspace(300, 2500);
    for (int r = 0; r < kRasterHeight; ++r) {
        for (int x = 0; x < kRasterWidth; ++x) {
            stripes->intRaster[r * kRasterWidth + x] = (r % 2 == 0) ? 3 : 250;
        }
    }
    expectSameSearch(*stripes, "striped raster");
}

// Values beyond a byte: the scoring raster takes the low 8 bits.
TEST(GuideLinePaths, CellsBeyondAByteUseTheirLowBits) {
    std::mt19937 generator(99);
    auto workspace = test::emptyWorkspace(2000, 2500);
    test::fillRandomRaster(*workspace, test::RasterRecipe{}, generator);
    std::uniform_int_distribution<int> high(-100000, 100000);
    for (int i = 0; i < kRasterSize; i += 7) {
        workspace->intRaster[i] += 256 * high(generator);
    }
    expectSameSearch(*workspace, "wide cells");
}

}  // namespace
}  // namespace talvik
