/*
 * Checks how an image gets into the detection workspace, and then the pipeline built on those
 * steps. The first tests use small known data to pin the values derived from the input size and
 * the copy of a byte raster into the integer raster. The last two run detectFingerCandidates and
 * repeat its preparation by hand on a second workspace, with the gap search after the finger
 * search because it takes the finger lines as bounds. Both runs start from the same scaled raster,
 * so coordinates are compared exactly, without a tolerance.
 */
#include "pipeline/detection_pipeline.h"
#include "pipeline/kernel_selection.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "geometry/scale_into_work_raster.h"
#include "pipeline/segmentation_context.h"
#include "preparation/find_guide_lines.h"
#include "preparation/suppress_border_columns.h"
#include "support/images.h"
#include "workspace_fixture.h"

namespace talvik {
namespace {

using test::cell;
using test::fillInts;

// Odd sizes expose the rounding: 1201 / 2 gives 600 and 1501 / 2 gives 750. The mean must come
// from the full sizes, since (1201 + 1501) / 2 is 1351 while the two truncated halves add up to
// only 1350.
TEST(SetInputGeometry, StoresSizesHalvesAndScales) {
    auto ws = std::make_unique<DetectionWorkspace>();
    setInputGeometry(*ws, 1201, 1501);
    EXPECT_EQ(ws->inputWidth, 1201);
    EXPECT_EQ(ws->inputHeight, 1501);
    EXPECT_EQ(ws->halfInputWidth, 600);
    EXPECT_EQ(ws->halfInputHeight, 750);
    EXPECT_EQ(ws->meanInputSize, 1351);
    EXPECT_EQ(ws->scaleX, 1201 / 1000.0);
    EXPECT_EQ(ws->scaleY, 1501 / 250.0);
    EXPECT_EQ(ws->invScaleX, 1000.0 / 1201);
    EXPECT_EQ(ws->invScaleY, 250.0 / 1501);
}

TEST(LoadIntRaster, WorkRasterFillsTheWholeRasterWithUnsignedValues) {
    // The source has one column and one row more than the raster, and these are left out of the
    // copy. Values repeat every 253 bytes, so stepping 1000 instead of 1001 bytes per row would
    // give wrong cells from row 1 on.
    std::vector<uint8_t> source(1001 * 251);
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<uint8_t>(i % 253);
    }
    auto ws = std::make_unique<DetectionWorkspace>();
    // No unsigned byte widens to -1, so a cell that was not written fails the comparison.
    fillInts(*ws, -1);
    loadIntRaster(source.data(), 1001, 251, ws->intRaster);
    for (int r = 0; r < kRasterHeight; ++r) {
        for (int x = 0; x < kRasterWidth; ++x) {
            ASSERT_EQ(cell(*ws, x, r), source[r * 1001 + x]) << x << "," << r;
        }
    }
}

TEST(LoadIntRaster, SmallSourceFillsOnlyItsBlock) {
    const int width = 10;
    const int rows = 3;
    std::vector<uint8_t> source(width * rows, 200);
    // Index 14 is column 4 of row 1. Read as a signed byte, 255 would arrive as -1.
    source[width + 4] = 255;
    auto ws = std::make_unique<DetectionWorkspace>();
    fillInts(*ws, 77);
    loadIntRaster(source.data(), width, rows, ws->intRaster);
    for (int r = 0; r < kRasterHeight; ++r) {
        for (int x = 0; x < kRasterWidth; ++x) {
            const int32_t expected =
                (r < rows && x < width) ? source[r * width + x] : 77;
            ASSERT_EQ(cell(*ws, x, r), expected) << x << "," << r;
        }
    }
    EXPECT_EQ(cell(*ws, 4, 1), 255);
}

// Lets unique_ptr release the context through destroyContext, also when an ASSERT leaves the
// helper early.
struct ContextDeleter {
    void operator()(SegmentationContext* context) const { destroyContext(context); }
};

// Runs the pipeline on an image and, separately, the preparation stages on
// a fresh workspace; the guides in the context must be those lines.
void expectGuidesOfImage(const test::GreyImage& image, int fingerLines) {
    std::vector<uint8_t> work(1001 * 251, 0);
    ASSERT_TRUE(scaleIntoWorkRaster(selectedKernels(), image.pixels.data(), image.width,
                                    image.height, work.data(), 1001, 251));

    std::unique_ptr<SegmentationContext, ContextDeleter> context(createContext());
    ASSERT_NE(context, nullptr);
    detectFingerCandidates(context->workspace, work.data(), 1001, 251, context->candidates,
                           &context->candidateCount, context->fingerGuides,
                           &context->fingerGuideCount, context->gapGuides,
                           &context->gapGuideCount, image.width, image.height);

    auto ws = std::make_unique<DetectionWorkspace>();
    useKernels(*ws, selectedKernels());
    auto fingers = std::make_unique<TrackRecord[]>(4);
    auto gaps = std::make_unique<TrackRecord[]>(5);
    setInputGeometry(*ws, image.width, image.height);
    loadIntRaster(work.data(), 1001, 251, ws->intRaster);
    suppressBorderColumns(*ws);
    findGuideLines(*ws, fingers.get(), ws->fingerLines, nullptr, &ws->fingerLineCount, 4);
    // With no finger lines this asks for -1 gap lines, which must yield a count of 0.
    findGuideLines(*ws, gaps.get(), ws->gapLines, ws->fingerLines, &ws->gapLineCount,
                   ws->fingerLineCount - 1);

    EXPECT_EQ(ws->fingerLineCount, fingerLines);
    // The counts must agree before the loops below index both sets of guides.
    ASSERT_EQ(context->fingerGuideCount, ws->fingerLineCount);
    ASSERT_EQ(context->gapGuideCount, ws->gapLineCount);
    EXPECT_EQ(context->workspace.fingerLineCount, ws->fingerLineCount);
    for (int i = 0; i < ws->fingerLineCount; ++i) {
        EXPECT_EQ(context->fingerGuides[i].segment.x1, fingers[i].segment.x1);
        EXPECT_EQ(context->fingerGuides[i].segment.x2, fingers[i].segment.x2);
        EXPECT_EQ(context->fingerGuides[i].segment.y2, fingers[i].segment.y2);
        EXPECT_EQ(context->fingerGuides[i].pointCount, 0);
    }
    for (int i = 0; i < ws->gapLineCount; ++i) {
        EXPECT_EQ(context->gapGuides[i].segment.x1, gaps[i].segment.x1);
        EXPECT_EQ(context->gapGuides[i].segment.x2, gaps[i].segment.x2);
        EXPECT_EQ(context->gapGuides[i].pointCount, 0);
    }
}

TEST(DetectFingerCandidates, DrawnHandLeavesItsGuidesInTheContext) {
    const test::GreyImage hand = test::drawHand(1200, 1500, false);
    expectGuidesOfImage(hand, 4);
}

TEST(DetectFingerCandidates, WhiteImageHasNoGuides) {
    const test::GreyImage white = test::makeImage(1000, 1000, 255);
    expectGuidesOfImage(white, 0);
}

}  // namespace
}  // namespace talvik
