// The candidate list as whole segmentations leave it in the context.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "pipeline/segment_hand.h"
#include "pipeline/segmentation_context.h"
#include "support/images.h"

namespace talvik::test {
namespace {

struct ContextDeleter {
    void operator()(SegmentationContext* context) const { destroyContext(context); }
};
using ContextPtr = std::unique_ptr<SegmentationContext, ContextDeleter>;

ContextPtr newContext() {
    ContextPtr context(createContext());
    EXPECT_NE(context, nullptr);
    return context;
}

void segment(SegmentationContext& context, const GreyImage& image) {
    segmentHand(context, image.pixels.data(), image.width, image.height, nullptr, nullptr,
                nullptr);
}

TEST(SegmentationCandidates, DrawnHandHasOneLongCandidateOnEachFingerSlot) {
    for (bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "left" : "right");
        const GreyImage image = drawHand(1200, 1500, mirrored);
        ContextPtr context = newContext();
        ASSERT_NE(context, nullptr);
        segment(*context, image);
        ASSERT_EQ(context->fingerGuideCount, 4);

        // Finger pieces start in the upper half; the palm piece lies below.
        const double half = image.height / 2.0;
        int perSlot[5] = {0, 0, 0, 0, 0};
        for (int i = 0; i < context->candidateCount; ++i) {
            const TrackRecord& c = context->candidates[i];
            if (c.segment.y1 >= half) {
                continue;
            }
            ASSERT_GE(c.fingerSlot, 1) << i;
            ++perSlot[c.fingerSlot];
            EXPECT_GT(c.segment.y2 - c.segment.y1, 0.2 * image.height) << i;
        }
        for (int slot = 1; slot <= 4; ++slot) {
            EXPECT_EQ(perSlot[slot], 1) << "slot " << slot;
        }
        // The slots follow the fingers from left to right.
        double lastX = -1;
        for (int slot = 1; slot <= 4; ++slot) {
            for (int i = 0; i < context->candidateCount; ++i) {
                const TrackRecord& c = context->candidates[i];
                if (c.segment.y1 < half && c.fingerSlot == slot) {
                    EXPECT_GT(c.segment.midX, lastX) << "slot " << slot;
                    lastX = c.segment.midX;
                }
            }
        }
    }
}

// Two fingers wide of solid black with no bright gap between them: the gap
// search finds no line there and stops, so gap guides 0 to 2 keep whatever
// an earlier image left.
GreyImage fingersWithoutGaps() {
    GreyImage image = makeImage(1000, 1000, 250);
    fillRect(image, 100, 0, 450, 602, 0);
    fillRect(image, 600, 100, 680, 602, 0);
    fillRect(image, 800, 100, 880, 602, 0);
    fillRect(image, 100, 600, 900, 1000, 0);
    return image;
}

// Narrow fingers on the right: gap lines far right of the other image's
// fingers.
GreyImage fingersOnTheRight() {
    GreyImage image = makeImage(1000, 1000, 250);
    fillRect(image, 500, 600, 1000, 1000, 0);
    for (int x : {600, 700, 800, 900}) {
        fillRect(image, x, 50, x + 40, 602, 0);
    }
    return image;
}

void expectSameCandidates(const SegmentationContext& a, const SegmentationContext& b) {
    ASSERT_EQ(a.candidateCount, b.candidateCount);
    for (int i = 0; i < a.candidateCount; ++i) {
        const TrackRecord& p = a.candidates[i];
        const TrackRecord& q = b.candidates[i];
        EXPECT_EQ(p.fingerSlot, q.fingerSlot) << i;
        EXPECT_EQ(p.segment.x1, q.segment.x1) << i;
        EXPECT_EQ(p.segment.y1, q.segment.y1) << i;
        EXPECT_EQ(p.segment.x2, q.segment.x2) << i;
        EXPECT_EQ(p.segment.y2, q.segment.y2) << i;
        EXPECT_EQ(p.segment.halfWidth, q.segment.halfWidth) << i;
        ASSERT_EQ(p.pointCount, q.pointCount) << i;
        for (int k = 0; k < p.pointCount; ++k) {
            EXPECT_EQ(p.points[k].y, q.points[k].y) << i << "/" << k;
        }
    }
}

TEST(SegmentationCandidates, SameCandidatesOnAFreshContextAndAfterOtherImages) {
    const GreyImage image = fingersWithoutGaps();
    ContextPtr fresh = newContext();
    ASSERT_NE(fresh, nullptr);
    segment(*fresh, image);
    // The case this guards: finger lines left of the count's gap lines.
    ASSERT_EQ(fresh->fingerGuideCount, 4);
    ASSERT_LT(fresh->gapGuideCount, fresh->fingerGuideCount - 1);

    ContextPtr reused = newContext();
    ASSERT_NE(reused, nullptr);
    segment(*reused, fingersOnTheRight());
    ASSERT_EQ(reused->gapGuideCount, 3);
    segment(*reused, drawHand(1200, 1500, false));
    segment(*reused, fingersOnTheRight());
    segment(*reused, image);
    expectSameCandidates(*fresh, *reused);
}

TEST(SegmentationCandidates, NoiseStaysWithinTheFixedArrays) {
    // Pixel noise at raster resolution makes many small pieces and many
    // short runs in every stage; the candidate list must stay within its
    // capacity (the sanitizer build checks every access on the way).
    std::mt19937 random(3);
    for (auto [width, height] : {std::pair{1000, 250}, std::pair{2000, 500}, std::pair{1200, 1500}}) {
        GreyImage image = makeImage(width, height, 0);
        std::uniform_int_distribution<int> grey(0, 255);
        for (uint8_t& v : image.pixels) {
            v = static_cast<uint8_t>(grey(random) < 128 ? 20 : 235);
        }
        ContextPtr context = newContext();
        ASSERT_NE(context, nullptr);
        segment(*context, image);
        EXPECT_GE(context->candidateCount, 0);
        EXPECT_LE(context->candidateCount, kMaxCandidates);
    }
}

}  // namespace
}  // namespace talvik::test
