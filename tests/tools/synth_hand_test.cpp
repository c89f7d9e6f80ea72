// The synthetic palm prints: reproducible bytes, the look of a print, and
// a segmentation that finds the four fingers of the right side on them.
#include "synth/synth_hand.h"

#include <gtest/gtest.h>
#include <talvik/talvik.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "support/sha256.h"

namespace talvik::synth {
namespace {

io::GreyImage hand(uint32_t seed, bool left, int width, int height) {
    SynthOptions options;
    options.seed = seed;
    options.leftHand = left;
    options.width = width;
    options.height = height;
    return synthesizeHand(options);
}

TEST(SynthHand, SameSeedGivesTheSameBytes) {
    const io::GreyImage a = hand(5, false, 600, 750);
    const io::GreyImage b = hand(5, false, 600, 750);
    EXPECT_EQ(a.pixels, b.pixels);
}

TEST(SynthHand, SeedsDifferAndTheLeftHandIsTheMirror) {
    const io::GreyImage one = hand(1, false, 600, 750);
    const io::GreyImage two = hand(2, false, 600, 750);
    ASSERT_EQ(one.pixels.size(), two.pixels.size());
    size_t differing = 0;
    for (size_t i = 0; i < one.pixels.size(); ++i) differing += one.pixels[i] != two.pixels[i];
    EXPECT_GT(differing, one.pixels.size() / 10);

    const io::GreyImage left = hand(1, true, 600, 750);
    for (int y = 0; y < 750; y += 37) {
        for (int x = 0; x < 600; ++x) {
            ASSERT_EQ(left.pixels[static_cast<size_t>(y) * 600 + x],
                      one.pixels[static_cast<size_t>(y) * 600 + (599 - x)])
                << x << ", " << y;
        }
    }
}

// The bytes of one hand, fixed: the drawing uses only arithmetic that IEEE
// gives the same everywhere, its own sine table and its own random numbers,
// so another machine or compiler must give these bytes too. A deliberate
// change to the drawing changes this hash.
TEST(SynthHand, GivesTheSameBytesOnEveryMachine) {
    const io::GreyImage image = hand(1, false, 800, 1000);
    EXPECT_EQ(test::sha256Hex(image.pixels.data(), image.pixels.size()),
              "91faa989d09a800bdfc99665e8578e151d22f427df76992190985adceff3b7cc");
}

// Dark runs along a row: the fingers (or the palm) that the row crosses. A
// run ends only at a bright stretch wider than a crease, and a run narrower
// than a finger is not counted.
int darkRuns(const io::GreyImage& image, int y) {
    const uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * image.width;
    int runs = 0;
    int dark = 0;
    int bright = 0;
    for (int x = 0; x < image.width; ++x) {
        // The mean over a short window, so that ridges and their valleys
        // count as one dark area.
        int sum = 0;
        for (int k = -6; k <= 6; ++k) sum += row[std::clamp(x + k, 0, image.width - 1)];
        if (sum / 13 < 200) {
            ++dark;
            bright = 0;
        } else if (++bright > image.width / 60) {
            if (dark > image.width / 25) ++runs;
            dark = 0;
        }
    }
    if (dark > image.width / 25) ++runs;
    return runs;
}

TEST(SynthHand, LooksLikeAPalmPrint) {
    for (bool left : {false, true}) {
        SCOPED_TRACE(left ? "left" : "right");
        const io::GreyImage image = hand(3, left, 1200, 1500);
        ASSERT_EQ(image.width, 1200);
        ASSERT_EQ(image.height, 1500);
        ASSERT_EQ(image.pixels.size(), 1200u * 1500u);
        // White background in the corners.
        for (int corner : {0, 1199, 1499 * 1200, 1500 * 1200 - 1}) EXPECT_GE(image.pixels[corner], 235);
        // A dark palm: the mean over its middle is well below the paper.
        long sum = 0;
        for (int y = 1000; y < 1200; ++y)
            for (int x = 450; x < 750; ++x) sum += image.pixels[static_cast<size_t>(y) * 1200 + x];
        EXPECT_LT(sum / (200 * 300), 170);
        // Four fingers across the upper third, one hand across the palm.
        EXPECT_EQ(darkRuns(image, 450), 4);
        EXPECT_EQ(darkRuns(image, 1150), 1);
        // The thumb is on the left of a right hand: at the thumb's height
        // the dark area reaches further to that side than on the other.
        const int y = 860;
        int first = -1;
        int last = -1;
        for (int x = 0; x < 1200; ++x) {
            if (image.pixels[static_cast<size_t>(y) * 1200 + x] < 150) {
                if (first < 0) first = x;
                last = x;
            }
        }
        ASSERT_GE(first, 0);
        const int leftMargin = first;
        const int rightMargin = 1199 - last;
        if (left)
            EXPECT_LT(rightMargin + 100, leftMargin);
        else
            EXPECT_LT(leftMargin + 100, rightMargin);
    }
}

TEST(SynthHand, TinySizesAreRaised) {
    const io::GreyImage image = hand(1, false, 3, -5);
    EXPECT_EQ(image.width, 16);
    EXPECT_EQ(image.height, 16);
    EXPECT_EQ(image.pixels.size(), 256u);
    // Other aspects than the reference keep the hand's proportions.
    const io::GreyImage wide = hand(1, false, 900, 400);
    EXPECT_EQ(wide.width, 900);
    EXPECT_EQ(wide.height, 400);
    EXPECT_GE(wide.pixels[0], 235);
    EXPECT_GE(wide.pixels[899], 235);
}

// The segmentation finds the four fingers with the codes of the hand's side
// on every size the tool is used at.
struct SegmentationCase {
    int width;
    int height;
    std::vector<uint32_t> seeds;
};

class SynthSegmentation : public ::testing::TestWithParam<SegmentationCase> {};

TEST_P(SynthSegmentation, FindsFourFingersOfTheHandsSide) {
    const SegmentationCase& c = GetParam();
    Segmenter segmenter;
    for (uint32_t seed : c.seeds) {
        for (bool left : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << (left ? " left" : " right"));
            const io::GreyImage image = hand(seed, left, c.width, c.height);
            const Result result = segmenter.segment(image.pixels.data(), image.width, image.height);
            ASSERT_TRUE(result.ok()) << result.message();
            ASSERT_TRUE(result.handFound);
            EXPECT_EQ(result.handCode, left ? TALVIK_HAND_LEFT : TALVIK_HAND_RIGHT);
            ASSERT_EQ(result.fingers.size(), 4u);
            for (int f = 0; f < 4; ++f)
                EXPECT_EQ(result.fingers[f].code, left ? 10 - f : 2 + f) << "finger " << f;
            EXPECT_GT(result.palm.width, c.width / 4);
            EXPECT_GT(result.palm.height, c.height / 8);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SynthSegmentation,
    ::testing::Values(SegmentationCase{800, 1000, {1, 2, 3, 4, 5, 6, 7, 8}},
                      SegmentationCase{1200, 1500, {1, 2, 3, 4, 5, 6}},
                      SegmentationCase{2000, 2500, {1, 2, 3}},
                      SegmentationCase{3000, 3500, {1, 2}}),
    [](const auto& info) {
        return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
    });

}  // namespace
}  // namespace talvik::synth
