// The C++ interface against the C exports: for the same pixels the same
// status, corners, hand code and cut-out, plus the finger details, the
// ownership rules of Segmenter and the no-hand result.
#include <gtest/gtest.h>
#include <talvik/talvik.h>
#include <talvik/talvik.hpp>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/images.h"
#include "support/json.h"
#include "support/sha256.h"
#include "synth/synth_hand.h"

namespace talvik {
namespace {

// Runs images through Segmenter and extract and checks the outcome in three ways: against the C
// exports on the same pixels, against checkpoints stored beside the golden images, and against
// earlier runs of the C++ side itself. segmentWithExports gathers the C answers into an
// ExportResult, expectSameAsExports sets them beside a Result, and the GoldenImage fixture
// supplies input for this comparison and for the checkpoint one. The tests share no Segmenter, but
// the instruction level belongs to the whole library, so the test that changes it has to put it
// back.
static_assert(!std::is_copy_constructible_v<Segmenter>);
static_assert(!std::is_copy_assignable_v<Segmenter>);
// Checked at compile time, so a member that makes moving a Segmenter throw, or makes it copyable,
// stops the build instead of failing a test.
static_assert(std::is_nothrow_move_constructible_v<Segmenter>);
static_assert(std::is_nothrow_move_assignable_v<Segmenter>);

// What the C exports give for one image on a fresh context.
struct ExportResult {
    int status = 0;
    int done = 0;
    HandCorners corners{};
    int handCode = 0;
    int outW = 0;
    int outH = 0;
    // Trimmed to outW * outH bytes after the call, so it can be compared with a Result's pixels as
    // a whole vector.
    std::vector<uint8_t> palm;
};

// Opens a context, segments once and closes it again, so no state from another image can reach the
// result. The checks are EXPECT, not ASSERT, because a fatal assertion can only be used in a
// function returning void.
ExportResult segmentWithExports(const uint8_t* pixels, int width, int height) {
    ExportResult out;
    Talvik_Handle handle = nullptr;
    EXPECT_EQ(Talvik_initSDK(&handle), TALVIK_OK);
    EXPECT_NE(handle, nullptr);
    // A cut-out never exceeds the image's diagonal squared by much; the
    // rectangle is 10 % wider than the hand and may reach past the border.
    const size_t capacity = static_cast<size_t>(width + height) * (width + height) * 2;
    // The export is not told the buffer's size, so the buffer has to be large enough before the
    // call. For 1200 x 1500 that is 2700 * 2700 * 2 = 14,580,000 bytes.
    out.palm.assign(capacity, 0);
    int zero = 1;
    out.status = Talvik_segment2(handle, pixels, width, height, 0, &out.done, &out.corners,
                                 out.palm.data(), &out.outW, &out.outH, &out.handCode, &zero,
                                 nullptr, nullptr);
    // The real size is known only now. With outW or outH at 0 the vector becomes empty, which
    // matches a Result without a cut-out.
    out.palm.resize(static_cast<size_t>(out.outW) * out.outH);
    Talvik_closeSDK(&handle);
    return out;
}

// Compares the eight coordinates exactly, with no tolerance: both sides are expected to do the
// same arithmetic. The failures are not fatal, so one run reports every coordinate that differs.
void expectSameCorners(const Corners& corners, const HandCorners& c) {
    const HandCorners mine = corners.toHandCorners();
    EXPECT_EQ(mine.x0, c.x0);
    EXPECT_EQ(mine.y0, c.y0);
    EXPECT_EQ(mine.x1, c.x1);
    EXPECT_EQ(mine.y1, c.y1);
    EXPECT_EQ(mine.x2, c.x2);
    EXPECT_EQ(mine.y2, c.y2);
    EXPECT_EQ(mine.x3, c.x3);
    EXPECT_EQ(mine.y3, c.y3);
}

// Only for images that contain a hand, since it insists on done being 1 and on handFound. A failed
// ASSERT in here leaves this helper but not the test that called it, which carries on with its
// next line.
void expectSameAsExports(const Image& image) {
    Segmenter segmenter;
    ASSERT_TRUE(segmenter.valid());
    const Result result = segmenter.segment(image);
    const ExportResult exports = segmentWithExports(image.pixels.data(), image.width, image.height);
    ASSERT_EQ(result.status, exports.status);
    ASSERT_EQ(exports.done, 1);
    EXPECT_EQ(result.handCode, exports.handCode);
    // Holds in both directions: the side is Right exactly when the code is TALVIK_HAND_RIGHT, so
    // with any other code it must not be Right.
    EXPECT_EQ(result.hand == HandSide::Right, exports.handCode == TALVIK_HAND_RIGHT);
    expectSameCorners(result.corners, exports.corners);
    ASSERT_TRUE(result.handFound);
    EXPECT_EQ(result.palm.width, exports.outW);
    EXPECT_EQ(result.palm.height, exports.outH);
    // Comparing inside EXPECT_TRUE keeps pixel values out of the failure message. The vectors'
    // lengths are compared along with their bytes.
    EXPECT_TRUE(result.palm.pixels == exports.palm);
}

// The braces fill Image by position, so the order width, height, pixels matters: swapping the
// first two would still compile.
Image imageOf(const test::GreyImage& grey) { return {grey.width, grey.height, grey.pixels}; }

Image imageOf(const io::GreyImage& grey) { return {grey.width, grey.height, grey.pixels}; }

// Each name is the stem of a .pgm image and a .json checkpoint under golden/, so a new entry needs
// both files. The image must also show a hand, because the tests that go through this list require
// one.
const char* const kGoldenNames[] = {"right_1200x1500", "left_tilted_1600x2000",
                                    "right_band_800x1000", "right_drawn_1200x1500",
                                    "right_tall_1200x2800"};

// Turns one golden name into its image and its checkpoint. Both are read from disk at each call,
// so a test that needs one several times keeps it in a local.
class GoldenImage : public ::testing::TestWithParam<const char*> {
protected:
    Image image() const {
        return imageOf(test::readPgm(test::testDataPath(std::string("golden/") + GetParam() + ".pgm")));
    }
    test::JsonValue checkpoint() const {
        return test::readJsonFile(test::testDataPath(std::string("golden/") + GetParam() + ".json"));
    }
};

TEST_P(GoldenImage, GivesTheExportsResult) { expectSameAsExports(image()); }

// Measures the C++ result against stored values. A change that shifts the C++ interface and the
// exports alike passes the comparison between the two and shows up here.
TEST_P(GoldenImage, GivesTheReferenceResultAndFingers) {
    // Has to stay alive for the whole test, because codes and aligned point into it further down.
    const test::JsonValue golden = checkpoint();
    Segmenter segmenter;
    const Result result = segmenter.segment(image());
    ASSERT_EQ(result.status, golden["status"].asInt());
    EXPECT_EQ(result.handCode, golden["handCode"].asInt());
    const HandCorners corners = result.corners.toHandCorners();
    const double* mine = &corners.x0;
    // The values alternate x and y from point 0 to point 3, so entry 5 is y2.
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(mine[i], golden["corners"][i].number, 1e-9) << "corner value " << i;
    }
    EXPECT_EQ(result.palm.width, golden["outW"].asInt());
    EXPECT_EQ(result.palm.height, golden["outH"].asInt());
    // The digest covers only the bytes, not their arrangement: 2 x 6 and 3 x 4 pixels could give
    // the same one. That is why width and height are checked separately above.
    EXPECT_EQ(test::sha256Hex(result.palm.pixels.data(), result.palm.pixels.size()),
              golden["cutoutSha256"].text);

    // The fingers with their codes and crease heights as the reference
    // aligned them: creaseY holds the tip and then the three creases.
    const test::JsonValue* codes = nullptr;
    const test::JsonValue* aligned = nullptr;
    // Stages are found by name, not by position, so further stages in the checkpoint do no harm.
    // The loop does not stop at a match, so if a stage name occurred twice the last one would
    // count.
    for (const test::JsonValue& stage : golden["stages"].items) {
        if (stage["stage"].text == "decideHandSide") {
            codes = &stage["codes"];
        }
        if (stage["stage"].text == "alignFingers") {
            aligned = &stage["fingers"];
        }
    }
    // A stage that was not found leaves its pointer null, so both are checked before being
    // dereferenced.
    ASSERT_NE(codes, nullptr);
    ASSERT_NE(aligned, nullptr);
    // Equal lengths are fatal conditions because the loop indexes all three lists with the same f.
    ASSERT_EQ(result.fingers.size(), codes->size());
    ASSERT_EQ(result.fingers.size(), aligned->size());
    for (size_t f = 0; f < result.fingers.size(); ++f) {
        const Finger& finger = result.fingers[f];
        const test::JsonValue& reference = (*aligned)[f];
        EXPECT_EQ(finger.code, (*codes)[f].asInt());
        EXPECT_EQ(std::string(finger.name), fingerName(finger.code));
        // In the checkpoint x1, y1 is the tip end of the finger and x2, y2 the base end.
        EXPECT_NEAR(finger.tip.x, reference["x1"].number, 1e-9);
        EXPECT_NEAR(finger.tip.y, reference["y1"].number, 1e-9);
        EXPECT_NEAR(finger.base.x, reference["x2"].number, 1e-9);
        EXPECT_NEAR(finger.base.y, reference["y2"].number, 1e-9);
        EXPECT_NEAR(finger.axis.halfWidth, reference["halfWidth"].number, 1e-9);
        ASSERT_EQ(finger.creases.size(), 3u);
        for (size_t c = 0; c < 3; ++c) {
            // The offset of one skips the tip: crease 0 is compared with creaseY[1] and crease 2
            // with creaseY[3].
            EXPECT_NEAR(finger.creases[c].y, reference["creaseY"][c + 1].number, 1e-9)
                << "finger " << f << " crease " << c;
        }
    }
}

// A host may hold the whole library at one level: every level gives the
// reference result, the exports included, and an unavailable level falls
// back to one below it.
TEST_P(GoldenImage, EveryInstructionLevelGivesTheSameResult) {
    const Image input = image();
    Segmenter segmenter;
    // Remembered so that the level in force at the start can be restored at the end.
    const InstructionLevel best = instructionLevel();
    // Computed before the first switch, so every level is compared with the result of the starting
    // level.
    const Result expected = segmenter.segment(input);
    for (const InstructionLevel level :
         {InstructionLevel::Reference, InstructionLevel::Sse2, InstructionLevel::Avx2,
          InstructionLevel::Avx512}) {
        // The return value is the level now in use, which may be lower than the one asked for. On
        // a machine without Avx512, for example, that round repeats a lower level.
        const InstructionLevel used = useInstructionLevel(level);
        // Comparing the numbers works only while the enumerators ascend from Reference to Avx512.
        // A new level has to be inserted at its rank.
        EXPECT_LE(static_cast<int>(used), static_cast<int>(level));
        EXPECT_EQ(instructionLevel(), used);
        const Result result = segmenter.segment(input);
        EXPECT_EQ(result.status, expected.status) << static_cast<int>(used);
        EXPECT_EQ(result.palm.pixels, expected.palm.pixels) << static_cast<int>(used);
        // Creates a Segmenter and an export context of its own under the current level, whereas
        // the segmenter above lives through all the switches. Both ways of meeting a level are
        // covered.
        expectSameAsExports(input);
    }
    // Without this, later tests in the same process would run at whatever level the loop ended on.
    // A fatal failure in expectSameAsExports does not skip it, as it only leaves that helper.
    EXPECT_EQ(useInstructionLevel(best), best);
}

// The generator makes the image name the last part of the test name, as in
// Golden/GoldenImage.GivesTheExportsResult/right_1200x1500. The names must therefore be unique and
// consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Golden, GoldenImage, ::testing::ValuesIn(kGoldenNames),
                         [](const auto& info) { return std::string(info.param); });

// Hands of other sizes and sides than the golden ones, drawn and synthetic.
TEST(Segmenter, DrawnAndSyntheticHandsGiveTheExportsResult) {
    expectSameAsExports(imageOf(test::drawHand(1000, 1250, false)));
    expectSameAsExports(imageOf(test::drawHand(1000, 1250, true)));
    for (uint32_t seed : {1u, 7u}) {
        for (bool left : {false, true}) {
            // Made anew in each round, so the four hands differ from the default options only in
            // seed and side.
            synth::SynthOptions options;
            options.seed = seed;
            options.leftHand = left;
            SCOPED_TRACE(testing::Message() << "seed " << seed << (left ? " left" : " right"));
            expectSameAsExports(imageOf(synth::synthesizeHand(options)));
        }
    }
}

TEST(Segmenter, SyntheticHandsGiveFourFingersWithTheCodesOfTheirSide) {
    for (bool left : {false, true}) {
        synth::SynthOptions options;
        options.leftHand = left;
        Segmenter segmenter;
        const Result result = segmenter.segment(imageOf(synth::synthesizeHand(options)));
        ASSERT_TRUE(result.ok());
        // Needed besides ok(), because an image without a hand is a success too.
        ASSERT_TRUE(result.handFound);
        EXPECT_EQ(result.handCode, left ? TALVIK_HAND_LEFT : TALVIK_HAND_RIGHT);
        ASSERT_EQ(result.fingers.size(), 4u);
        for (size_t f = 0; f < 4; ++f) {
            // Fingers are listed from left to right in the image, so the codes rise on a right
            // hand and fall on a left one: 2, 3, 4, 5 against 10, 9, 8, 7.
            EXPECT_EQ(result.fingers[f].code, left ? 10 - static_cast<int>(f) : 2 + static_cast<int>(f));
        }
    }
}

// Without the cut-out everything else is as with it, the palm's size too,
// on hands, on an image without one and on one too small to cut.
TEST(Segmenter, WithoutTheCutOutTheRestIsTheSame) {
    synth::SynthOptions left;
    left.leftHand = true;
    left.seed = 3;
    const Image images[] = {imageOf(test::drawHand(1000, 1250, false)),
                            imageOf(synth::synthesizeHand(left)),
                            Image{300, 200, std::vector<uint8_t>(300 * 200, 255)},
                            Image{3, 40, std::vector<uint8_t>(3 * 40, 0)}};
    Segmenter segmenter;
    SegmentationOptions bare;
    bare.cutOut = false;
    for (const Image& image : images) {
        SCOPED_TRACE(testing::Message() << image.width << " x " << image.height);
        const Result full = segmenter.segment(image);
        const Result quick = segmenter.segment(image, bare);
        EXPECT_EQ(quick.status, full.status);
        EXPECT_EQ(quick.handFound, full.handFound);
        EXPECT_EQ(quick.handCode, full.handCode);
        // The palm keeps its size although it has no pixels, so a width above 0 does not prove
        // that there are bytes to read.
        EXPECT_EQ(quick.palm.width, full.palm.width);
        EXPECT_EQ(quick.palm.height, full.palm.height);
        EXPECT_TRUE(quick.palm.pixels.empty());
        ASSERT_EQ(quick.fingers.size(), full.fingers.size());
        for (int k = 0; k < 4; ++k) {
            // Exact equality, because leaving out the cut-out must not change how the rectangle is
            // computed. It is checked for the images without a hand as well.
            EXPECT_EQ(quick.corners.points[k].x, full.corners.points[k].x);
            EXPECT_EQ(quick.corners.points[k].y, full.corners.points[k].y);
        }
        for (size_t f = 0; f < full.fingers.size(); ++f) {
            EXPECT_EQ(quick.fingers[f].code, full.fingers[f].code);
            EXPECT_EQ(quick.fingers[f].tip.x, full.fingers[f].tip.x);
        }
    }
}

// The shapes of the reported finger details, on a hand where all four
// fingers are found.
TEST(Segmenter, FingerDetailsAreConsistent) {
    Segmenter segmenter;
    const Result result =
        segmenter.segment(imageOf(test::readPgm(test::testDataPath("golden/right_1200x1500.pgm"))));
    ASSERT_EQ(result.fingers.size(), 4u);
    for (size_t f = 0; f < result.fingers.size(); ++f) {
        SCOPED_TRACE(testing::Message() << "finger " << f);
        const Finger& finger = result.fingers[f];
        if (f > 0) {
            // Neighbouring fingers are ordered by the x of their base, strictly, so two fingers
            // may not share one.
            EXPECT_LT(result.fingers[f - 1].base.x, finger.base.x);
        }
        // Image y grows downward, so the tip of a finger pointing up has the smaller y.
        EXPECT_LT(finger.tip.y, finger.base.y);
        // Creases run from the tip toward the base.
        EXPECT_LT(finger.tip.y, finger.creases[0].y);
        EXPECT_LT(finger.creases[0].y, finger.creases[1].y);
        EXPECT_LT(finger.creases[1].y, finger.creases[2].y);
        // Phalanges chain the tip and the creases, tip segment first.
        ASSERT_GE(finger.phalanges.size(), 1u);
        // The upper limit also keeps creases[p] in the loop below within the three creases.
        ASSERT_LE(finger.phalanges.size(), 3u);
        for (size_t p = 0; p < finger.phalanges.size(); ++p) {
            const Phalanx& phalanx = finger.phalanges[p];
            EXPECT_EQ(phalanx.index, static_cast<int>(p));
            // Segment 0 runs from the tip to crease 0, segment 1 from crease 0 to crease 1 and
            // segment 2 from crease 1 to crease 2.
            const Point from = p == 0 ? finger.tip : finger.creases[p - 1];
            EXPECT_NEAR(phalanx.segment.start.x, from.x, 1e-9);
            EXPECT_NEAR(phalanx.segment.start.y, from.y, 1e-9);
            EXPECT_NEAR(phalanx.segment.end.x, finger.creases[p].x, 1e-9);
            EXPECT_NEAR(phalanx.segment.end.y, finger.creases[p].y, 1e-9);
        }
        // The finger box in the hand corners' order: the top edge (points 2
        // and 3) at the tip, the left edge (1 to 2) on the image's left for
        // a finger pointing up.
        const Point* box = finger.box.points;
        // Comparing the sums of two y values compares the midpoints of the edges, so a tilted box
        // passes as well.
        EXPECT_LT(box[2].y + box[3].y, box[0].y + box[1].y);
        EXPECT_LT(box[2].x, box[3].x);
        EXPECT_LT(box[1].x, box[0].x);
        const double width = std::hypot(box[3].x - box[2].x, box[3].y - box[2].y);
        // halfWidth is measured from the axis to one side, so the edge across the tip is twice as
        // long.
        EXPECT_NEAR(width, 2 * finger.axis.halfWidth, 1e-6);
    }
    // The same order for the palm rectangle.
    const Point* palm = result.corners.points;
    EXPECT_LT(palm[2].y + palm[3].y, palm[0].y + palm[1].y);
    EXPECT_NEAR(std::hypot(palm[3].x - palm[2].x, palm[3].y - palm[2].y), 2 * result.handAxis.halfWidth,
                1e-6);
    EXPECT_FALSE(result.fingerLines.empty());
    EXPECT_FALSE(result.candidates.empty());
    for (const Candidate& candidate : result.candidates) {
        EXPECT_GE(candidate.fingerSlot, 0);
        EXPECT_LE(candidate.fingerSlot, 4);
        // A candidate's axis starts at its upper end. Equality is allowed, so a level axis passes.
        EXPECT_LE(candidate.axis.start.y, candidate.axis.end.y);
    }
}

// Segments a small image, then a larger one of the other hand, then the small one again. The first
// run on the fresh context is the yardstick for the third.
TEST(Segmenter, ReusedSegmenterKeepsNothingOfTheLastImage) {
    const Image hand = imageOf(test::readPgm(test::testDataPath("golden/right_band_800x1000.pgm")));
    const Image other = imageOf(test::readPgm(test::testDataPath("golden/left_tilted_1600x2000.pgm")));
    Segmenter segmenter;
    const Result first = segmenter.segment(hand);
    (void)segmenter.segment(other);
    const Result again = segmenter.segment(hand);
    ASSERT_TRUE(again.handFound);
    expectSameCorners(again.corners, first.corners.toHandCorners());
    EXPECT_EQ(again.palm.pixels, first.palm.pixels);
    // A list that was added to without being cleared first would show here as a higher count.
    EXPECT_EQ(again.fingers.size(), first.fingers.size());
    EXPECT_EQ(again.candidates.size(), first.candidates.size());
}

// A white page has no finger candidate: a success without a hand. The
// corners are zero, as a fresh context of the exports gives them; unlike the
// exports, a used segmenter does not report the rectangle of an earlier image.
TEST(Segmenter, NoHandIsASuccessWithoutPalmOrFingers) {
    const Image white{400, 500, std::vector<uint8_t>(400 * 500, 255)};
    const ExportResult exports = segmentWithExports(white.pixels.data(), white.width, white.height);
    Segmenter segmenter;
    // Round 0 meets a fresh context. The hand segmented at the end of the loop body is what makes
    // round 1 the case of a used one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "fresh" : "after a hand");
        const Result result = segmenter.segment(white);
        EXPECT_EQ(result.status, TALVIK_OK);
        EXPECT_TRUE(result.ok());
        EXPECT_FALSE(result.handFound);
        // The text depends on handFound as well as on the status: TALVIK_OK by itself reads
        // "segmented".
        EXPECT_STREQ(result.message(), "no hand found");
        expectSameCorners(result.corners, exports.corners);
        EXPECT_EQ(result.handCode, exports.handCode);
        // Left is merely what the field holds when there is no hand, so a caller has to look at
        // handFound before using the side.
        EXPECT_EQ(result.hand, HandSide::Left);
        EXPECT_TRUE(result.palm.empty());
        EXPECT_EQ(result.palm.width, 0);
        EXPECT_TRUE(result.fingers.empty());
        EXPECT_TRUE(result.candidates.empty());
        (void)segmenter.segment(imageOf(test::drawHand(600, 750, false)));
    }
    EXPECT_EQ(exports.outW, 0);
}

TEST(Segmenter, BadArgumentsAreRefusedLikeTheExports) {
    Segmenter segmenter;
    // 100 bytes are just right for 10 x 10, so the cases with those dimensions have a single thing
    // wrong with them.
    const std::vector<uint8_t> pixels(100, 200);
    struct Case {
        const char* what;
        const uint8_t* pixels;
        int width;
        int height;
    };
    // The pointers refer to the vector above, which has to outlive this table. The last case
    // claims far more pixels than the vector holds, so it must be refused before any are read.
    const Case cases[] = {
        {"null pixels", nullptr, 10, 10},
        {"zero width", pixels.data(), 0, 10},
        {"negative height", pixels.data(), 10, -1},
        {"width above the maximum", pixels.data(), TALVIK_MAX_DIMENSION + 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result result = segmenter.segment(c.pixels, c.width, c.height);
        EXPECT_EQ(result.status, TALVIK_BAD_ARGUMENT);
        EXPECT_FALSE(result.ok());
        EXPECT_FALSE(result.handFound);
        EXPECT_STREQ(result.message(), statusMessage(TALVIK_BAD_ARGUMENT));
        Talvik_Handle handle = nullptr;
        Talvik_initSDK(&handle);
        HandCorners corners;
        // Far smaller than a 10 x 10 cut-out, which is enough only because a refused call has
        // nothing to write.
        std::vector<uint8_t> out(16);
        int done = 0, w = 0, h = 0, zero = 0;
        // Not a fatal check, so the handle is closed even when the status is wrong.
        EXPECT_EQ(Talvik_segment(handle, c.pixels, c.width, c.height, 0, &done, &corners,
                                 out.data(), &w, &h, &zero),
                  TALVIK_BAD_ARGUMENT);
        Talvik_closeSDK(&handle);
    }
    // An Image whose pixels fall short of its size is never read past its end.
    const Image shortImage{20, 20, std::vector<uint8_t>(399, 255)};
    // 20 x 20 needs 400 bytes and the vector has 399, the closest miss there is.
    EXPECT_EQ(segmenter.segment(shortImage).status, TALVIK_BAD_ARGUMENT);
    EXPECT_EQ(extract(shortImage, Corners()).status, TALVIK_BAD_ARGUMENT);
    EXPECT_EQ(segmenter.segment(Image()).status, TALVIK_BAD_ARGUMENT);
}

TEST(Segmenter, MovingHandsTheContextOver) {
    const Image hand = imageOf(test::drawHand(600, 750, false));
    Segmenter first;
    const Result before = first.segment(hand);
    // Without a hand the palms compared below would all be empty and would match whatever the
    // moves did.
    ASSERT_TRUE(before.handFound);

    Segmenter second(std::move(first));
    EXPECT_FALSE(first.valid());  // NOLINT(bugprone-use-after-move): moved-from state is specified
    EXPECT_TRUE(second.valid());
    // Using a moved-from segmenter gives an ordinary failed result. The status is TALVIK_FAILED
    // and not TALVIK_BAD_ARGUMENT, since the image itself is fine.
    EXPECT_EQ(first.segment(hand).status, TALVIK_FAILED);
    EXPECT_EQ(second.segment(hand).palm.pixels, before.palm.pixels);

    // Assigning over a segmenter releases its own context (the leak check
    // of the sanitizer build sees it otherwise) and takes the other one.
    Segmenter third;
    third = std::move(second);
    EXPECT_FALSE(second.valid());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(third.segment(hand).palm.pixels, before.palm.pixels);

    // Self-assignment keeps the context.
    Segmenter& alias = third;
    // Going through a reference avoids the compiler warning for a plain self-move. An assignment
    // that released its own context before taking the other would lose it here.
    third = std::move(alias);
    EXPECT_TRUE(third.valid());
    EXPECT_EQ(third.segment(hand).palm.pixels, before.palm.pixels);

    // A moved-from segmenter can take a context again.
    first = std::move(third);
    // The context created for first has passed through second and third and is now back with
    // first, still giving the same answers.
    EXPECT_TRUE(first.valid());
    EXPECT_EQ(first.segment(hand).handCode, before.handCode);
}

// Segmenters on separate threads, each made on its own thread, give what
// one segmenter gives image after image.
TEST(Segmenter, SegmentersOnSeparateThreadsAgreeWithOne) {
    std::vector<Image> images;
    for (const char* name : kGoldenNames) {
        images.push_back(imageOf(test::readPgm(test::testDataPath(std::string("golden/") + name + ".pgm"))));
    }
    std::vector<Result> serial;
    Segmenter one;
    for (const Image& image : images) {
        serial.push_back(one.segment(image));
    }
    // Sized in advance, so each thread writes to an element of its own and no reallocation moves
    // the results meanwhile. No lock is needed.
    std::vector<Result> parallel(images.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < images.size(); ++i) {
        // The index is captured by value because the loop goes on changing i while the thread
        // runs. The rest is captured by reference and must outlive the threads.
        threads.emplace_back([&, i] {
            Segmenter own;
            parallel[i] = own.segment(images[i]);
        });
    }
    // Joined before the first ASSERT: returning early with a thread still joinable would end the
    // program through std::terminate. Joining also makes the threads' writes visible to the
    // checks.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(kGoldenNames[i]);
        ASSERT_EQ(parallel[i].status, serial[i].status);
        expectSameCorners(parallel[i].corners, serial[i].corners.toHandCorners());
        EXPECT_EQ(parallel[i].palm.pixels, serial[i].palm.pixels);
        ASSERT_EQ(parallel[i].fingers.size(), serial[i].fingers.size());
        for (size_t f = 0; f < serial[i].fingers.size(); ++f) {
            EXPECT_EQ(parallel[i].fingers[f].code, serial[i].fingers[f].code);
            EXPECT_EQ(parallel[i].fingers[f].tip.x, serial[i].fingers[f].tip.x);
        }
    }
}

TEST(Extract, CutsTheSegmentedRectangleLikeTheExport) {
    for (const char* name : kGoldenNames) {
        SCOPED_TRACE(name);
        const Image image = imageOf(test::readPgm(test::testDataPath(std::string("golden/") + name + ".pgm")));
        Segmenter segmenter;
        const Result result = segmenter.segment(image);
        ASSERT_TRUE(result.handFound);
        const ExtractResult cut = extract(image, result.corners);

        Talvik_Handle handle = nullptr;
        Talvik_initSDK(&handle);
        const HandCorners corners = result.corners.toHandCorners();
        // Talvik_extract is not told the capacity either, so the buffer follows the palm's known
        // size with two pixels to spare each way.
        std::vector<uint8_t> out(static_cast<size_t>(result.palm.width + 2) * (result.palm.height + 2));
        int w = 0, h = 0;
        const int status = Talvik_extract(handle, image.pixels.data(), image.width, image.height,
                                          &corners, out.data(), &w, &h);
        // Closed before the fatal check below, which could otherwise leave the test with the
        // handle still open.
        Talvik_closeSDK(&handle);

        // Compared before the skip below, so when the export refuses a rectangle, extract must
        // refuse it with the same status.
        ASSERT_EQ(cut.status, status);
        if (status != TALVIK_OK) continue;  // an exactly vertical side is refused
        EXPECT_TRUE(cut.ok());
        EXPECT_EQ(cut.image.width, w);
        EXPECT_EQ(cut.image.height, h);
        // Drops the spare bytes, since the vectors are equal only if their lengths are.
        out.resize(static_cast<size_t>(w) * h);
        EXPECT_EQ(cut.image.pixels, out);
        // And the same as the segmentation's own cut-out.
        EXPECT_EQ(cut.image.width, result.palm.width);
        EXPECT_EQ(cut.image.height, result.palm.height);
        EXPECT_EQ(cut.image.pixels, result.palm.pixels);
    }
}

TEST(Extract, RefusesWhatIsNoRectangle) {
    const Image image{100, 80, std::vector<uint8_t>(100 * 80, 128)};
    // Bottom-right, bottom-left, top-left, top-right.
    const HandCorners axisAligned = {60, 50, 10, 50, 10, 10, 60, 10};
    // Opposite edges differ: the top one spans 50 by 2 and the bottom one 58 by 8.
    const HandCorners skewed = {70, 60, 12, 52, 10, 10, 60, 12};
    // A true rectangle with a slight tilt: the top edge is (50, 1), the left one (-0.8, 40), and
    // their dot product is -40 + 40 = 0.
    const HandCorners tilted = {59.2, 51, 9.2, 50, 10, 10, 60, 11};
    for (const HandCorners& corners : {axisAligned, skewed}) {
        const ExtractResult cut = extract(image, Corners::fromHandCorners(corners));
        // TALVIK_FAILED, since image and size are valid and only the corners cannot be used. Bad
        // pixels or sizes give TALVIK_BAD_ARGUMENT, as at the end of this test.
        EXPECT_EQ(cut.status, TALVIK_FAILED);
        EXPECT_FALSE(cut.ok());
        EXPECT_TRUE(cut.image.empty());
    }
    const ExtractResult cut = extract(image, Corners::fromHandCorners(tilted));
    ASSERT_TRUE(cut.ok());
    // The size follows from the corners alone (see Talvik_extract).
    EXPECT_EQ(cut.image.width, 51);
    EXPECT_EQ(cut.image.height, 41);
    EXPECT_EQ(cut.image.pixels.size(), static_cast<size_t>(cut.image.width) * cut.image.height);
    EXPECT_EQ(extract(nullptr, 10, 10, Corners::fromHandCorners(tilted)).status, TALVIK_BAD_ARGUMENT);
    EXPECT_EQ(extract(image.pixels.data(), 100, 0, Corners::fromHandCorners(tilted)).status,
              TALVIK_BAD_ARGUMENT);
}

TEST(Corners, RoundTripThroughTheCRecordInItsPointOrder) {
    // Eight different values, so two swapped fields cannot go unnoticed. Point k holds 2k + 1 and
    // 2k + 2, which makes the y of point 3 equal to 8.
    const HandCorners c = {1, 2, 3, 4, 5, 6, 7, 8};
    const Corners corners = Corners::fromHandCorners(c);
    EXPECT_EQ(corners.points[0].x, 1);
    EXPECT_EQ(corners.points[0].y, 2);
    EXPECT_EQ(corners.points[2].x, 5);
    EXPECT_EQ(corners.points[3].y, 8);
    expectSameCorners(corners, c);
}

TEST(Messages, EveryStatusHasItsOwnText) {
    const std::string ok = statusMessage(TALVIK_OK);
    const std::string failed = statusMessage(TALVIK_FAILED);
    const std::string bad = statusMessage(TALVIK_BAD_ARGUMENT);
    const std::string unknown = statusMessage(12345);
    EXPECT_EQ(ok, "segmented");
    EXPECT_NE(failed.find("failed"), std::string::npos);
    EXPECT_NE(bad.find("bad argument"), std::string::npos);
    EXPECT_EQ(unknown, "unknown status");
    // A Result that nothing has filled in counts as a failure, so a forgotten assignment cannot
    // pass for a success.
    Result failedResult;
    EXPECT_STREQ(failedResult.message(), failed.c_str());
}

TEST(Messages, FingerNamesFollowThePositionCodes) {
    // A left finger's code is that of the same right finger plus 5, as with 2 and 7 for the index.
    // Codes 1 and 6 lie outside both runs of four and have no name.
    const std::pair<int, const char*> names[] = {
        {2, "right index"}, {3, "right middle"}, {4, "right ring"}, {5, "right little"},
        {7, "left index"},  {8, "left middle"},  {9, "left ring"},  {10, "left little"},
        {1, "unknown"},     {6, "unknown"},      {-1, "unknown"}};
    for (const auto& [code, name] : names) {
        EXPECT_STREQ(fingerName(code), name) << code;
    }
}

}  // namespace
}  // namespace talvik
