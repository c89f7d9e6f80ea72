// The preparation stages on the five golden images, stage by stage, against
// the checkpoints of an independent reference computation.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "geometry/scale_into_work_raster.h"
#include "pipeline/detection_pipeline.h"
#include "pipeline/kernel_selection.h"
#include "preparation/find_guide_lines.h"
#include "preparation/smooth_raster.h"
#include "preparation/stretch_lower_half.h"
#include "preparation/suppress_border_columns.h"
#include "support/images.h"
#include "support/json.h"
#include "support/sha256.h"

namespace talvik {
namespace {

using test::JsonValue;

// One column and one row more than the 1000 x 250 raster that loadIntRaster fills from it.
constexpr int kWorkWidth = 1001;
constexpr int kWorkHeight = 251;

// Hashes one byte per cell, so the result does not depend on the byte order of int32_t. Only the
// low eight bits count: 256 + 7 would hash like 7.
std::string intRasterHash(const DetectionWorkspace& ws) {
    std::vector<uint8_t> bytes(kRasterSize);
    for (int i = 0; i < kRasterSize; ++i) {
        bytes[i] = static_cast<uint8_t>(ws.intRaster[i]);
    }
    return test::sha256Hex(bytes.data(), bytes.size());
}

std::string byteRasterHash(const DetectionWorkspace& ws) {
    return test::sha256Hex(ws.byteRaster, kRasterSize);
}

// Compares found lines with a checkpoint whose entries hold x at row 0 and then x at row 125. The
// tracks must be the same lines in input pixels: at a scaleX of 1.2, column 500 becomes 600. A
// failed count ends only this helper, before it can index past the entries, and the calling test
// goes on.
void expectLines(const JsonValue& stage, int count, const LineSegment* lines,
                 const TrackRecord* tracks, const DetectionWorkspace& ws) {
    ASSERT_EQ(count, stage["count"].asInt());
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(::testing::Message() << "line " << i);
        EXPECT_EQ(lines[i].x1, stage["lines"][i][0].number);
        EXPECT_EQ(lines[i].x2, stage["lines"][i][1].number);
        EXPECT_EQ(tracks[i].segment.x1, lines[i].x1 * ws.scaleX);
        EXPECT_EQ(tracks[i].segment.x2, lines[i].x2 * ws.scaleX);
        EXPECT_EQ(tracks[i].segment.y2, 125 * ws.scaleY);
    }
}

// The parameter is the common stem of an image file and its checkpoint file.
class GoldenPreparation : public ::testing::TestWithParam<std::string> {};

// The checkpoint file drives the test: its stages run in the order listed, each on the workspace
// the previous one left behind. A failed hash ends the test at once, so the first stage reported
// is where the results part, not a later one that inherited the difference.
TEST_P(GoldenPreparation, EveryStageMatchesItsCheckpoint) {
    const std::string name = GetParam();
    const JsonValue golden =
        test::readJsonFile(test::testDataPath("golden/" + name + ".json"));
    const test::GreyImage image =
        test::readPgm(test::testDataPath("golden/" + name + ".pgm"));

    std::vector<uint8_t> workRaster(static_cast<size_t>(kWorkWidth) * kWorkHeight, 0);
    auto ws = std::make_unique<DetectionWorkspace>();
    // The kernels are set once, before any stage runs on the workspace.
    useKernels(*ws, selectedKernels());
    auto fingerGuides = std::make_unique<TrackRecord[]>(4);
    auto gapGuides = std::make_unique<TrackRecord[]>(5);

    int stagesChecked = 0;
    for (const JsonValue& stage : golden["stages"].items) {
        const std::string stageName = stage["stage"].text;
        SCOPED_TRACE(stageName);
        // This stage writes to the separate work raster, not the workspace, and its checkpoint has
        // a key of its own, so it is compared and counted here and skips the checks below.
        if (stageName == "workRaster") {
            ASSERT_TRUE(scaleIntoWorkRaster(selectedKernels(), image.pixels.data(), image.width,
                                            image.height, workRaster.data(),
                                            kWorkWidth, kWorkHeight));
            ASSERT_EQ(test::sha256Hex(workRaster.data(), workRaster.size()),
                      stage["sha256"].text);
            ++stagesChecked;
            continue;
        }
        if (stageName == "load") {
            // The geometry must be in place before the line searches, which use its scales to turn
            // lines into tracks.
            setInputGeometry(*ws, image.width, image.height);
            loadIntRaster(workRaster.data(), kWorkWidth, kWorkHeight, ws->intRaster);
        } else if (stageName == "suppressBorderColumns") {
            suppressBorderColumns(*ws);
        } else if (stageName == "findGuideLines fingers") {
            findGuideLines(*ws, fingerGuides.get(), ws->fingerLines, nullptr,
                           &ws->fingerLineCount, 4);
            expectLines(stage, ws->fingerLineCount, ws->fingerLines,
                        fingerGuides.get(), *ws);
        } else if (stageName == "findGuideLines gaps") {
            // Needs the lines and count of the finger search, since each gap is sought between two
            // neighbouring finger lines: 4 fingers leave 3 gaps.
            findGuideLines(*ws, gapGuides.get(), ws->gapLines, ws->fingerLines,
                           &ws->gapLineCount, ws->fingerLineCount - 1);
            expectLines(stage, ws->gapLineCount, ws->gapLines, gapGuides.get(), *ws);
        } else if (stageName == "stretchLowerHalf") {
            stretchLowerHalf(*ws);
        } else if (stageName == "smoothRaster") {
            // Reached once for each smoothing listed, so every pass works on the result of the one
            // before and has its own checkpoint.
            smoothRaster(*ws);
        } else {
            // Any unknown name ends the loop, a misspelt one too. The count after the loop catches
            // that: stopping at the third stage would leave 2 instead of 11.
            break;  // the finger-tracing stages follow
        }
        // A stage is compared only on the rasters its checkpoint records.
        if (stage.has("intRaster")) {
            ASSERT_EQ(intRasterHash(*ws), stage["intRaster"].text);
        }
        if (stage.has("byteRaster")) {
            ASSERT_EQ(byteRasterHash(*ws), stage["byteRaster"].text);
        }
        ++stagesChecked;
    }
    // Work raster, load, border suppression, two line searches, stretch and
    // five smoothings.
    EXPECT_EQ(stagesChecked, 11);
}

// Each name needs both a .json and a .pgm file in the golden test data.
INSTANTIATE_TEST_SUITE_P(Images, GoldenPreparation,
                         ::testing::Values("right_1200x1500", "left_tilted_1600x2000",
                                           "right_band_800x1000", "right_drawn_1200x1500",
                                           "right_tall_1200x2800"));

}  // namespace
}  // namespace talvik
