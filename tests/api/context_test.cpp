/*
 * Checks the finger length model and the life of a segmentation context: its state when created,
 * after a run and after release. Each context is held by a ContextPtr, so it is destroyed even
 * when a failed ASSERT leaves the test early. All-white images let segmentHand succeed without a
 * hand to cut out.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "hand/finger_length_model.h"
#include "pipeline/segment_hand.h"
#include "pipeline/segmentation_context.h"
#include "support/images.h"

namespace talvik {
namespace {

struct ContextDeleter {
    void operator()(SegmentationContext* context) const { destroyContext(context); }
};
using ContextPtr = std::unique_ptr<SegmentationContext, ContextDeleter>;

TEST(FingerLengthModel, IsNormalisedOnceByTheMeanOfEachGroup) {
    const FingerLengthModel& model = fingerLengthModel();
    const double m = 6.65;  // (5.6 + 7.0 + 7.5 + 6.5) / 4, exact in these sums
    // The right hand's lengths are the left's in reverse order, so both groups share the mean m.
    const double left[4] = {5.6, 7.0, 7.5, 6.5};
    const double right[4] = {6.5, 7.5, 7.0, 5.6};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(model.fingerLengthWeightsLeft[i], left[i] / m);
        EXPECT_DOUBLE_EQ(model.fingerLengthWeightsRight[i], right[i] / m);
    }
    // The gap mean is 2.3000000000000003 in doubles, so each weight is one
    // unit in the last place away from 2.4 / 2.3 and so on.
    const double g = (2.4 + 2.0 + 2.5) / 3;
    // Compared exactly, because EXPECT_DOUBLE_EQ tolerates four units in the last place and would
    // also accept 2.4 / 2.3.
    EXPECT_EQ(model.phalanxGapWeights[0], 2.4 / g);
    EXPECT_EQ(model.phalanxGapWeights[1], 2.0 / g);
    EXPECT_EQ(model.phalanxGapWeights[2], 2.5 / g);

    // Creating more contexts never moves the values again.
    const FingerLengthModel before = model;
    // The values are checked against a copy, since `model` is a reference and would follow any
    // change.
    ContextPtr a(createContext());
    ContextPtr b(createContext());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fingerLengthModel().phalanxGapWeights[i], before.phalanxGapWeights[i]);
    }
    // The same object must be returned each time, not an equal one.
    EXPECT_EQ(&fingerLengthModel(), &model);
}

TEST(SegmentationContext, FreshContextIsInItsResetState) {
    ContextPtr context(createContext());
    // Fatal on failure, because the lines below dereference the context.
    ASSERT_NE(context, nullptr);
    for (const TrackRecord& candidate : context->candidates) {
        ASSERT_EQ(candidate.pointCount, 0);
        ASSERT_EQ(candidate.fingerSlot, 0);
        // The reset value of a is 1, so a record merely filled with zeros would fail here.
        ASSERT_EQ(candidate.segment.a, 1);
        ASSERT_EQ(candidate.segment.length, 0);
    }
    EXPECT_EQ(context->handAxis.a, 1);
    EXPECT_EQ(context->meanFingerLine.a, 1);
    EXPECT_EQ(context->workspace.fingerLines[3].a, 1);
    EXPECT_EQ(context->workspace.gapLines[4].a, 1);
    EXPECT_EQ(context->fingerCount, 0);
    EXPECT_EQ(context->workRaster, nullptr);
    EXPECT_EQ(context->workRasterWidth, 0);
    // What a fresh context reports before any hand was found.
    for (const BoxPoint& corner : context->handBox.corners) {
        EXPECT_EQ(corner.x, 0);
        EXPECT_EQ(corner.y, 0);
    }
    EXPECT_EQ(context->rightHand, 0);
}

TEST(SegmentationContext, ReleaseFreesTheWorkRasterAndIsRepeatable) {
    ContextPtr context(createContext());
    const test::GreyImage white = test::makeImage(300, 400, 255);
    // The three outputs may be null when only the state left in the context matters.
    ASSERT_EQ(segmentHand(*context, white.pixels.data(), white.width, white.height, nullptr,
                          nullptr, nullptr),
              Outcome::Ok);
    EXPECT_NE(context->workRaster, nullptr);
    EXPECT_EQ(context->workRasterWidth, kWorkRasterWidth);
    EXPECT_EQ(context->workRasterHeight, kWorkRasterHeight);
    // Releasing drops the raster and its width but leaves the context usable, as the second call
    // relies on.
    releaseResults(*context);
    EXPECT_EQ(context->workRaster, nullptr);
    EXPECT_EQ(context->workRasterWidth, 0);
    releaseResults(*context);
    EXPECT_EQ(context->workRaster, nullptr);
}

TEST(SegmentHand, NoCandidateIsASuccessWithoutCutOut) {
    ContextPtr context(createContext());
    const test::GreyImage white = test::makeImage(320, 400, 255);
    uint8_t* cutOut = nullptr;
    // Neither value is a size of this image or of its half, so a write to the outputs would show.
    int outW = 17;
    int outH = 19;
    EXPECT_EQ(segmentHand(*context, white.pixels.data(), white.width, white.height, &cutOut,
                          &outW, &outH),
              Outcome::Ok);
    // Success alone does not tell that nothing was found; the zero counts and the untouched
    // outputs do.
    EXPECT_EQ(context->candidateCount, 0);
    EXPECT_EQ(context->fingerGuideCount, 0);
    EXPECT_EQ(context->gapGuideCount, 0);
    EXPECT_EQ(cutOut, nullptr);
    EXPECT_EQ(outW, 17);
    EXPECT_EQ(outH, 19);
    // The driver records the input and resets the hand measures.
    EXPECT_EQ(context->imageWidth, 320);
    EXPECT_EQ(context->halfImageHeight, 200);
    // The base level starts at the full image height, 400, while the half height above is 400 / 2
    // = 200.
    EXPECT_EQ(context->fingerBaseLevel, 400.0);
    EXPECT_EQ(context->phalanxUnit, 0);
}

}  // namespace
}  // namespace talvik
