// Runs the segmentation stage by stage on the golden images, at every
// instruction level, and compares the state after every stage with the
// checkpoints of an independent reference computation. The first stage that
// differs is reported; later stages are not compared, since they would only
// repeat the difference.
#include <gtest/gtest.h>
#include <talvik/talvik.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "geometry/scale_into_work_raster.h"
#include "hand/align_fingers.h"
#include "hand/decide_hand_side.h"
#include "hand/estimate_hand_axis.h"
#include "hand/fit_hand_rectangle.h"
#include "hand/select_fingers.h"
#include "pipeline/detection_pipeline.h"
#include "pipeline/kernel_selection.h"
#include "pipeline/segmentation_context.h"
#include "preparation/find_guide_lines.h"
#include "preparation/smooth_raster.h"
#include "preparation/stretch_lower_half.h"
#include "preparation/suppress_border_columns.h"
#include "support/images.h"
#include "support/json.h"
#include "support/sha256.h"
#include "tracing/binarize_with_growth.h"
#include "tracing/clean_runs.h"
#include "tracing/fill_background.h"
#include "tracing/finalize_candidates.h"
#include "tracing/trace_component.h"

namespace talvik {
namespace {

using test::JsonValue;

// Largest absolute difference accepted between a computed and an expected number. Counts, slots
// and codes go through the same comparison; being whole numbers, they differ by at least 1 or not
// at all, so for them it amounts to equality.
constexpr double kTolerance = 1e-9;

// Gives the context back through destroyContext on every way out of a test, including the early
// return of a failed ASSERT. A unique_ptr does not call its deleter for null, so a failed creation
// needs no special case.
struct ContextDeleter {
    void operator()(SegmentationContext* context) const { destroyContext(context); }
};
using ContextPtr = std::unique_ptr<SegmentationContext, ContextDeleter>;

// Hashes one byte per entry, the value modulo 256, so the digest depends neither on the width nor
// on the byte order of the raster's element type. Any differing byte changes the digest; no
// tolerance applies to rasters.
std::string intRasterHash(const DetectionWorkspace& workspace) {
    std::vector<uint8_t> bytes(kRasterSize);
    for (int i = 0; i < kRasterSize; ++i) {
        bytes[i] = static_cast<uint8_t>(workspace.intRaster[i]);
    }
    return test::sha256Hex(bytes.data(), bytes.size());
}

std::string byteRasterHash(const DetectionWorkspace& workspace) {
    return test::sha256Hex(workspace.byteRaster, kRasterSize);
}

// Collects the differences of one stage.
class StageCheck {
public:
    explicit StageCheck(std::string stage) : stage_(std::move(stage)) {}

    void number(const std::string& what, double actual, double expected) {
        // The comparison is negated on purpose: with NaN on either side, "<=" is false and the
        // difference is recorded, while a plain ">" would let NaN pass as a match.
        if (!(std::fabs(actual - expected) <= kTolerance)) {
            std::ostringstream out;
            // Seventeen significant digits tell any two doubles apart. With the default of six,
            // 100.00001 and 100.00002 would both print as 100, and the report would show two equal
            // numbers.
            out.precision(17);
            out << what << ": " << actual << " != " << expected;
            differences_.push_back(out.str());
        }
    }
    void text(const std::string& what, const std::string& actual,
              const std::string& expected) {
        if (actual != expected) {
            differences_.push_back(what + ": " + actual + " != " + expected);
        }
    }
    // Reads just the five geometry keys of the expected object, so the same object may carry
    // further values, such as "fingerSlot" or "expectedLength", which the caller compares itself.
    void segment(const std::string& what, const LineSegment& s, const JsonValue& e) {
        number(what + ".x1", s.x1, e["x1"].number);
        number(what + ".y1", s.y1, e["y1"].number);
        number(what + ".x2", s.x2, e["x2"].number);
        number(what + ".y2", s.y2, e["y2"].number);
        number(what + ".halfWidth", s.halfWidth, e["halfWidth"].number);
    }
    bool ok() const { return differences_.empty(); }
    // Lists the differences in the order in which the checks ran, so the first one printed belongs
    // to the earliest comparison of the stage.
    std::string report() const {
        std::string out = "first differing stage: " + stage_;
        for (const std::string& d : differences_) {
            out += "\n  " + d;
        }
        return out;
    }

private:
    std::string stage_;
    std::vector<std::string> differences_;
};

// Expects stage["lines"][i] to be a pair: element 0 is compared with x1 and element 1 with x2. The
// y values of a line are not compared.
void checkLines(StageCheck& check, const JsonValue& stage, int count,
                const LineSegment* lines) {
    check.number("count", count, stage["count"].number);
    // With unequal counts the lines cannot be paired by index, and the expected array could be
    // read past its end. The difference in count is already recorded at this point.
    if (count != stage["count"].asInt()) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        const std::string name = "line " + std::to_string(i);
        check.number(name + " x at row 0", lines[i].x1, stage["lines"][i][0].number);
        check.number(name + " x at row 125", lines[i].x2, stage["lines"][i][1].number);
    }
}

// One golden image at one instruction level.
class GoldenCase : public ::testing::TestWithParam<std::tuple<std::string, SimdLevel>> {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the tests ask for a kernel table or
        // select a level only where that level is available.
        if (!simdLevelAvailable(level())) {
            GTEST_SKIP() << simdLevelName(level()) << " is not available here";
        }
    }
    const std::string& name() const { return std::get<0>(GetParam()); }
    SimdLevel level() const { return std::get<1>(GetParam()); }
};

// The pipeline's level for the time of one test.
class SelectedLevel {
public:
    // The initializer list runs before the body, so before_ holds the level that was selected
    // until now. Reversing the two steps would make the destructor restore the test's own level.
    explicit SelectedLevel(SimdLevel level) : before_(selectedSimdLevel()) {
        selectSimdLevel(level);
    }
    ~SelectedLevel() { selectSimdLevel(before_); }
    // A copy would restore the old level when it is destroyed, possibly while the original is
    // still in use, so copying is ruled out.
    SelectedLevel(const SelectedLevel&) = delete;
    SelectedLevel& operator=(const SelectedLevel&) = delete;

private:
    SimdLevel before_;
};

// The "stages" array of the golden file drives the test: each entry names a stage, which is run on
// the one shared context and then compared. State carries over from entry to entry, so the entries
// must stand in pipeline order, and a stage without an entry is not run.
TEST_P(GoldenCase, EveryStageMatchesItsCheckpoint) {
    const std::string name = this->name();
    // Takes the table for this level directly and hands it to the workspace and to the scaling
    // step. The globally selected level is left alone, unlike in the test of the exports.
    const KernelTable& kernels = kernelTable(level());
    const JsonValue golden = test::readJsonFile(test::testDataPath("golden/" + name + ".json"));
    const test::GreyImage image = test::readPgm(test::testDataPath("golden/" + name + ".pgm"));
    ASSERT_EQ(image.width, golden["width"].asInt());
    ASSERT_EQ(image.height, golden["height"].asInt());
    const int width = image.width;
    const int height = image.height;

    ContextPtr owner(createContext());
    ASSERT_NE(owner, nullptr);
    SegmentationContext& context = *owner;
    DetectionWorkspace& ws = context.workspace;
    useKernels(ws, kernels);

    // The driver's preparation of the context.
    context.imageWidth = width;
    context.imageHeight = height;
    // The shift drops the remainder: a height of 1500 gives 750, and so would 1501.
    context.halfImageHeight = height >> 1;
    context.halfImageWidth = width >> 1;
    context.fingerBaseLevel = static_cast<double>(height);
    context.fingerCount = 0;
    context.fingerHalfWidth = 0;
    context.fingerSpacing = 0;
    context.phalanxUnit = 0;
    // Lives outside the context: the "workRaster" stage fills it and the "load" stage copies it
    // into the workspace, so both entries are needed, in this order.
    std::vector<uint8_t> workRaster(kWorkRasterWidth * kWorkRasterHeight, 0);
    context.candidateCount = 0;

    for (const JsonValue& stage : golden["stages"].items) {
        const std::string stageName = stage["stage"].text;
        // A fresh collector for each stage, so a report holds the differences of that stage alone.
        StageCheck check(stageName);
        if (stageName == "workRaster") {
            scaleIntoWorkRaster(kernels, image.pixels.data(), width, height, workRaster.data(),
                                kWorkRasterWidth, kWorkRasterHeight);
            // Hashed here because the raster hashes at the end of the loop cover only the two
            // rasters inside the workspace.
            check.text("sha256", test::sha256Hex(workRaster.data(), workRaster.size()),
                       stage["sha256"].text);
        } else if (stageName == "load") {
            // The geometry is set from the size of the original image, although the pixels loaded
            // next come from the work raster with its fixed size.
            setInputGeometry(ws, width, height);
            loadIntRaster(workRaster.data(), kWorkRasterWidth, kWorkRasterHeight,
                          ws.intRaster);
        } else if (stageName == "suppressBorderColumns") {
            // Stages without a check of their own, like this one, are compared through the raster
            // hashes at the end of the loop.
            suppressBorderColumns(ws);
        } else if (stageName == "findGuideLines fingers") {
            // The first of two searches: it gets no earlier lines, hence the null pointer, and its
            // lines and count are what the search for gaps below builds on.
            findGuideLines(ws, context.fingerGuides, ws.fingerLines, nullptr,
                           &ws.fingerLineCount, 4);
            checkLines(check, stage, ws.fingerLineCount, ws.fingerLines);
        } else if (stageName == "findGuideLines gaps") {
            // Needs the finger lines of the previous search. The last argument is one less than
            // their number, as there is one gap fewer than fingers: four finger lines give 3.
            findGuideLines(ws, context.gapGuides, ws.gapLines, ws.fingerLines,
                           &ws.gapLineCount, ws.fingerLineCount - 1);
            checkLines(check, stage, ws.gapLineCount, ws.gapLines);
        } else if (stageName == "stretchLowerHalf") {
            stretchLowerHalf(ws);
        } else if (stageName == "smoothRaster") {
            smoothRaster(ws);
        } else if (stageName == "binarizeWithGrowth") {
            binarizeWithGrowth(ws);
        } else if (stageName == "fillBackground") {
            fillBackground(ws);
        } else if (stageName == "removeShortDarkRuns") {
            removeShortDarkRuns(ws);
        } else if (stageName == "refineRowEdges") {
            refineRowEdges(ws);
        } else if (stageName == "candidateScan") {
            scanCandidates(ws, context.candidates, &context.candidateCount);
            check.number("candidateCount", context.candidateCount,
                         stage["candidateCount"].number);
        } else if (stageName == "assignFingerSlots") {
            assignFingerSlots(&context.candidateCount, context.candidates, ws,
                              context.fingerGuides, context.gapGuides);
            const JsonValue& slots = stage["slots"];
            check.number("count", context.candidateCount, static_cast<double>(slots.size()));
            // Bounded by both sides, so neither array is read past its end. With five expected
            // slots and four candidates, the count is reported and slots 0 to 3 are still
            // compared.
            for (size_t i = 0; i < slots.size() && i < static_cast<size_t>(context.candidateCount); ++i) {
                check.number("slot " + std::to_string(i), context.candidates[i].fingerSlot,
                             slots[i].number);
            }
        } else if (stageName == "filterCandidates") {
            filterCandidates(context.candidates, ws, &context.candidateCount);
            check.number("candidateCount", context.candidateCount,
                         stage["candidateCount"].number);
        } else if (stageName == "mergeCandidates") {
            mergeCandidates(ws, context.candidates, &context.candidateCount);
            // The guide counts are copied from the workspace into the context here, after the
            // merge and before the hand stages, which start with estimateHandAxis, work on the
            // context.
            context.fingerGuideCount = ws.fingerLineCount;
            context.gapGuideCount = ws.gapLineCount;
            const JsonValue& expected = stage["candidates"];
            check.number("candidateCount", context.candidateCount,
                         static_cast<double>(expected.size()));
            for (size_t i = 0; i < expected.size() && i < static_cast<size_t>(context.candidateCount); ++i) {
                const std::string c = "candidate " + std::to_string(i);
                check.segment(c, context.candidates[i].segment, expected[i]);
                check.number(c + ".fingerSlot", context.candidates[i].fingerSlot,
                             expected[i]["fingerSlot"].number);
                check.number(c + ".pointCount", context.candidates[i].pointCount,
                             expected[i]["pointCount"].number);
            }
        } else if (stageName == "estimateHandAxis") {
            // handInputOf is called anew for each hand stage that takes an input, so the input is
            // taken from the context as the stages before have left it.
            estimateHandAxis(handInputOf(context), context);
            check.segment("handAxis", context.handAxis, stage["handAxis"]);
        } else if (stageName == "selectFingers") {
            selectFingers(handInputOf(context), context);
            check.number("fingerCount", context.fingerCount, stage["fingerCount"].number);
            const JsonValue& fingers = stage["fingers"];
            for (size_t i = 0; i < fingers.size() && i < static_cast<size_t>(context.fingerCount); ++i) {
                // context.fingers holds pointers to the records, and only the first fingerCount
                // entries are followed; the loop condition keeps to that.
                const FingerRecord& f = *context.fingers[i];
                const std::string n = "finger " + std::to_string(i);
                check.segment(n, f.track.segment, fingers[i]);
                check.number(n + ".slot", f.track.fingerSlot, fingers[i]["slot"].number);
            }
            check.number("fingerBaseLevel", context.fingerBaseLevel, stage["fingerBaseLevel"].number);
            check.number("fingerHalfWidth", context.fingerHalfWidth, stage["fingerHalfWidth"].number);
            check.number("phalanxUnit", context.phalanxUnit, stage["phalanxUnit"].number);
        } else if (stageName == "decideHandSide") {
            decideHandSide(handInputOf(context), context);
            check.number("rightHand", context.rightHand, stage["rightHand"].number);
            const JsonValue& codes = stage["codes"];
            // The number of codes is not compared by itself. The loop stops at the shorter side,
            // and fingerCount was already compared after selectFingers.
            for (size_t i = 0; i < codes.size() && i < static_cast<size_t>(context.fingerCount); ++i) {
                check.number("code " + std::to_string(i), context.fingers[i]->fingerCode,
                             codes[i].number);
            }
        } else if (stageName == "alignFingers") {
            alignFingers(context);
            // phalanxUnit and fingerHalfWidth were compared after selectFingers too. Here they are
            // held against this stage's own checkpoint, so a change made by the alignment is
            // covered.
            check.number("phalanxUnit", context.phalanxUnit, stage["phalanxUnit"].number);
            check.number("fingerSpacing", context.fingerSpacing, stage["fingerSpacing"].number);
            check.number("fingerHalfWidth", context.fingerHalfWidth, stage["fingerHalfWidth"].number);
            const JsonValue& fingers = stage["fingers"];
            for (size_t i = 0; i < fingers.size() && i < static_cast<size_t>(context.fingerCount); ++i) {
                const FingerRecord& f = *context.fingers[i];
                const std::string n = "finger " + std::to_string(i);
                check.segment(n, f.track.segment, fingers[i]);
                check.number(n + ".expectedLength", f.expectedLength,
                             fingers[i]["expectedLength"].number);
                const JsonValue& creases = fingers[i]["creaseY"];
                check.number(n + ".pointCount", f.track.pointCount,
                             static_cast<double>(creases.size()));
                // The crease positions are the y values of the track's points, compared in order.
                // A differing number of points is recorded above, and the common part is still
                // compared.
                for (size_t k = 0; k < creases.size() && k < static_cast<size_t>(f.track.pointCount); ++k) {
                    check.number(n + ".creaseY " + std::to_string(k), f.track.points[k].y,
                                 creases[k].number);
                }
            }
            check.segment("meanFingerLine", context.meanFingerLine, stage["meanFingerLine"]);
        } else if (stageName == "fitHandRectangle") {
            fitHandRectangle(handInputOf(context), context);
            // The axis was first compared after estimateHandAxis; this checkpoint holds its value
            // after the rectangle has been fitted.
            check.segment("handAxis", context.handAxis, stage["handAxis"]);
            for (int c = 0; c < 4; ++c) {
                const std::string n = "handBox corner " + std::to_string(c);
                // Corners are matched by index, each stored as an x, y pair, so the same rectangle
                // with its corners in another order counts as different.
                check.number(n + ".x", context.handBox.corners[c].x, stage["handBox"][c][0].number);
                check.number(n + ".y", context.handBox.corners[c].y, stage["handBox"][c][1].number);
            }
        } else {
            // A misspelt or new stage name ends the test instead of being passed over, which would
            // leave that stage neither run nor compared.
            FAIL() << "unknown stage " << stageName;
        }
        // Either raster hash is optional for a stage. The golden file gives one where the raster
        // is to be compared, whatever stage was run above.
        if (stage.has("intRaster")) {
            check.text("intRaster", intRasterHash(ws), stage["intRaster"].text);
        }
        if (stage.has("byteRaster")) {
            check.text("byteRaster", byteRasterHash(ws), stage["byteRaster"].text);
        }
        // The checks above only collect, so this one message holds all recorded differences of the
        // stage. The assertion is fatal and leaves the loop, because the next stage would start
        // from a state that already differs.
        ASSERT_TRUE(check.ok()) << check.report();
    }
}

// What a host sees through the exports on a fresh context.
TEST_P(GoldenCase, ExportsGiveTheReferenceResult) {
    const std::string name = this->name();
    // The exports take no level, so it is selected for the whole pipeline. Declared before the
    // handle is created, it stays in force until after Talvik_closeSDK and is then put back.
    const SelectedLevel selected(level());
    const JsonValue golden = test::readJsonFile(test::testDataPath("golden/" + name + ".json"));
    const test::GreyImage image = test::readPgm(test::testDataPath("golden/" + name + ".pgm"));

    Talvik_Handle handle = nullptr;
    ASSERT_EQ(Talvik_initSDK(&handle), TALVIK_OK);
    ASSERT_NE(handle, nullptr);
    // Four bytes per input pixel, 7,200,000 for an image of 1200 by 1500. The cast comes first so
    // that the whole product is computed in size_t and not in int.
    std::vector<uint8_t> out(static_cast<size_t>(image.width) * image.height * 4);
    HandCorners corners = {};
    // handCode starts at -1, so a call that left it unwritten would be compared as -1 and not as a
    // plausible 0.
    int done = -1, outW = 0, outH = 0, handCode = -1, zero = -1, zero2 = -1, zero3 = -1;
    const int status = Talvik_segment2(handle, image.pixels.data(), image.width, image.height, 0,
                                       &done, &corners, out.data(), &outW, &outH, &handCode,
                                       &zero, &zero2, &zero3);
    // The expected status comes from the golden file and is not assumed to be TALVIK_OK. From here
    // on the checks are not fatal, so the extraction below still runs and the handle is still
    // closed.
    EXPECT_EQ(status, golden["status"].asInt());
    EXPECT_EQ(handCode, golden["handCode"].asInt());
    // Walks the corners as eight consecutive doubles starting at x0. The order of the members of
    // HandCorners must therefore match the order of the golden "corners" array.
    const double* c = &corners.x0;
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(c[i], golden["corners"][i].number, kTolerance) << "corner value " << i;
    }
    EXPECT_EQ(outW, golden["outW"].asInt());
    EXPECT_EQ(outH, golden["outH"].asInt());
    // The hash covers outW times outH bytes, one per pixel of the cutout, and not the whole of the
    // larger buffer.
    EXPECT_EQ(test::sha256Hex(out.data(), static_cast<size_t>(outW) * outH),
              golden["cutoutSha256"].text);

    // Extraction of the reference corners.
    HandCorners reference;
    // Extraction is given the golden corners and not those just found, so a difference in the
    // segmentation does not show up a second time as a difference in the cutout.
    double* r = &reference.x0;
    for (int i = 0; i < 8; ++i) {
        r[i] = golden["corners"][i].number;
    }
    const JsonValue& extract = golden["extractOfCorners"];
    int exW = 0, exH = 0;
    std::vector<uint8_t> cut(out.size());
    EXPECT_EQ(Talvik_extract(handle, image.pixels.data(), image.width, image.height, &reference,
                             cut.data(), &exW, &exH),
              extract["status"].asInt());
    EXPECT_EQ(exW, extract["outW"].asInt());
    EXPECT_EQ(exH, extract["outH"].asInt());
    EXPECT_EQ(test::sha256Hex(cut.data(), static_cast<size_t>(exW) * exH),
              extract["cutoutSha256"].text);
    Talvik_closeSDK(&handle);
}

// Five images at four levels make 20 cases for each of the two tests. An image name is also a file
// name: a new entry needs both a .json and a .pgm file under "golden/".
INSTANTIATE_TEST_SUITE_P(
    Golden, GoldenCase,
    ::testing::Combine(::testing::Values("right_1200x1500", "left_tilted_1600x2000",
                                         "right_band_800x1000", "right_drawn_1200x1500",
                                         "right_tall_1200x2800"),
                       ::testing::Values(SimdLevel::Reference, SimdLevel::Sse2,
                                         SimdLevel::Avx2, SimdLevel::Avx512)),
    [](const ::testing::TestParamInfo<GoldenCase::ParamType>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names and requires them
        // to be unique, so image and level names must keep to those characters.
        return std::get<0>(info.param) + "_" + simdLevelName(std::get<1>(info.param));
    });

}  // namespace
}  // namespace talvik
