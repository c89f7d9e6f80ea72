// The options of Segmenter::segment: a declared hand, the polarity, and the
// quality that every result carries.
#include <gtest/gtest.h>
#include <talvik/talvik.hpp>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/images.h"
#include "synth/synth_hand.h"

namespace talvik {
namespace {

// The same arguments are expected to give the same print. Changing only the side keeps the seed,
// so the two hands of a pair can be compared.
Image synthetic(bool left, int width = 800, int height = 1000, uint32_t seed = 3) {
    synth::SynthOptions options;
    options.seed = seed;
    options.leftHand = left;
    options.width = width;
    options.height = height;
    io::GreyImage grey = synth::synthesizeHand(options);
    return {grey.width, grey.height, grey.pixels};
}

// Takes a copy, so the caller's print stays as it was. A background of 235 becomes 20. Inverting
// twice gives the first pixels back, which is why a dark image segmented as inverted can be
// compared with the plain print.
Image inverted(Image image) {
    for (uint8_t& p : image.pixels) p = static_cast<uint8_t>(255 - p);
    return image;
}

// Keeps the order of the finger list, so a comparison checks the order of the numbering too.
std::vector<int> codesOf(const Result& result) {
    std::vector<int> codes;
    for (const Finger& finger : result.fingers) codes.push_back(finger.code);
    return codes;
}

// Compares what was found but not the quality, because a declared hand may add reasons while the
// segmentation stays the same. A failed ASSERT here leaves only this helper; the calling test goes
// on.
void expectSameSegmentation(const Result& a, const Result& b) {
    ASSERT_EQ(a.status, b.status);
    ASSERT_EQ(a.handFound, b.handFound);
    EXPECT_EQ(a.handCode, b.handCode);
    const HandCorners ca = a.corners.toHandCorners();
    const HandCorners cb = b.corners.toHandCorners();
    // The corners are compared byte for byte, without a tolerance. Both results have to come from
    // the same calculation on the same pixels.
    EXPECT_EQ(0, std::memcmp(&ca, &cb, sizeof ca));
    EXPECT_EQ(codesOf(a), codesOf(b));
    EXPECT_TRUE(a.palm.pixels == b.palm.pixels);
}

SegmentationOptions declared(DeclaredHand hand) {
    SegmentationOptions options;
    options.hand = hand;
    return options;
}

SegmentationOptions polarity(Polarity p) {
    SegmentationOptions options;
    options.polarity = p;
    return options;
}

// A right hand and its mirror image, which shows the left hand of the seed.
class MirroredPair : public ::testing::Test {
protected:
    // The framework builds a new fixture for each test, so no test sees a segmenter that another
    // one has used.
    Image right = synthetic(false);
    Image left = synthetic(true);
    Segmenter segmenter;
};

TEST_F(MirroredPair, DeclaringTheTrueSideChangesNothing) {
    // Goes through the pair by pointer, so the images are not copied.
    for (const auto& [image, hand] : {std::pair{&right, DeclaredHand::Right},
                                      std::pair{&left, DeclaredHand::Left}}) {
        const Result plain = segmenter.segment(*image);
        const Result told = segmenter.segment(*image, declared(hand));
        expectSameSegmentation(told, plain);
        EXPECT_EQ(told.quality.score, plain.quality.score);
        EXPECT_FALSE(told.quality.has("declared-hand-disagrees"));
        // fingersHand is the side that the fingers show, and hand is the side that was used. They
        // differ only where a declaration overrules the fingers, as in the next test.
        EXPECT_EQ(told.fingersHand, told.hand);
    }
    // Fixes the numbering itself: a right hand counts 2 to 5 and a left hand 10 down to 7. The
    // comparison above would not notice if both results were numbered wrongly.
    EXPECT_EQ(codesOf(segmenter.segment(right)), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(codesOf(segmenter.segment(left)), (std::vector<int>{10, 9, 8, 7}));
}

TEST_F(MirroredPair, DeclaringTheOtherSideRunsEveryLaterStepWithIt) {
    // The mirror image declared as a right hand: numbered, modelled and
    // fitted as the right hand that the fingers would have to be.
    const Result told = segmenter.segment(left, declared(DeclaredHand::Right));
    ASSERT_TRUE(told.handFound);
    EXPECT_EQ(told.hand, HandSide::Right);
    EXPECT_EQ(told.handCode, TALVIK_HAND_RIGHT);
    // What the fingers show is kept beside the declared side, so a caller can see the
    // contradiction.
    EXPECT_EQ(told.fingersHand, HandSide::Left);
    EXPECT_EQ(codesOf(told), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_TRUE(told.quality.has("declared-hand-disagrees"));
    EXPECT_TRUE(told.quality.review);
    // The palm rectangle leans the right hand's way, so it is not the one
    // the left-hand decision gives.
    const Result own = segmenter.segment(left);
    const HandCorners a = told.corners.toHandCorners();
    const HandCorners b = own.corners.toHandCorners();
    // An equal rectangle would mean that the declaration had changed only the labels and not the
    // fitting of the palm.
    EXPECT_NE(0, std::memcmp(&a, &b, sizeof a));

    // The other direction as well, so the declaration cannot be working for one side only.
    const Result other = segmenter.segment(right, declared(DeclaredHand::Left));
    EXPECT_EQ(other.hand, HandSide::Left);
    EXPECT_EQ(codesOf(other), (std::vector<int>{10, 9, 8, 7}));
    EXPECT_TRUE(other.quality.has("declared-hand-disagrees"));
}

TEST(DeclaredHand, CodesThatMayBeWrongAskForReview) {
    // The ring finger missing: whether its stump is taken for a finger or
    // three fingers are counted from the left, the codes cannot be trusted
    // even with the side right, and a declared hand says so.
    synth::SynthOptions options;
    options.seed = 3;
    options.width = 800;
    options.height = 1000;
    options.missingFinger = 2;
    const io::GreyImage grey = synth::synthesizeHand(options);
    const Image print{grey.width, grey.height, grey.pixels};
    Segmenter segmenter;
    const Result plain = segmenter.segment(print);
    const Result told = segmenter.segment(print, declared(DeclaredHand::Right));
    ASSERT_TRUE(told.handFound);
    // The declared side is the one found without it, so the segmentation has to be the same. Only
    // the quality may differ, and the checks below look at that.
    expectSameSegmentation(told, plain);
    EXPECT_TRUE(told.quality.has("codes-uncertain"));
    EXPECT_TRUE(told.quality.review);
    // Without a declared hand the same doubtful codes do not raise this reason, so it belongs to
    // the declaration.
    EXPECT_FALSE(plain.quality.has("codes-uncertain"));
    // A whole hand declared keeps its trust.
    const Result whole = segmenter.segment(synthetic(false), declared(DeclaredHand::Right));
    EXPECT_FALSE(whole.quality.has("codes-uncertain"));
    EXPECT_FALSE(whole.quality.review);
}

TEST(Polarity, AsGivenIsTheDefaultAndInvertsNothing) {
    Segmenter segmenter;
    const Image print = synthetic(false);
    const Result plain = segmenter.segment(print);
    // Checks the default on its own. The comparison below does not look at the inverted flag.
    EXPECT_FALSE(plain.inverted);
    expectSameSegmentation(segmenter.segment(print, polarity(Polarity::AsGiven)), plain);
}

TEST(Polarity, AutomaticLeavesPrintsOnABrightBackgroundAsTheyAre) {
    Segmenter segmenter;
    // Both sides, each at two sizes and with two seeds, so the choice does not rest on a single
    // print.
    for (bool left : {false, true}) {
        for (const Image& print : {synthetic(left), synthetic(left, 1200, 1500, 7)}) {
            const Result automatic = segmenter.segment(print, polarity(Polarity::Automatic));
            EXPECT_FALSE(automatic.inverted);
            expectSameSegmentation(automatic, segmenter.segment(print));
        }
    }
    // A hand from a different generator than the synthetic prints, so that Automatic is not tested
    // on one style of image only.
    const test::GreyImage drawn = test::drawHand(1000, 1250, false);
    const Result automatic =
        segmenter.segment(drawn.pixels.data(), drawn.width, drawn.height,
                          polarity(Polarity::Automatic));
    EXPECT_FALSE(automatic.inverted);
}

TEST(Polarity, ABrightHandOnADarkBackgroundIsSegmentedInverted) {
    Segmenter segmenter;
    const Image print = synthetic(false);
    const Image dark = inverted(print);
    // Left as given, the dark image is still handled without an error, but the result is flagged
    // and names the background as the reason.
    const Result asGiven = segmenter.segment(dark);
    EXPECT_FALSE(asGiven.inverted);
    EXPECT_TRUE(asGiven.quality.has("dark-background"));
    EXPECT_TRUE(asGiven.quality.review);

    const Result plain = segmenter.segment(print);
    // One setting has to discover the dark background and the other is told of it. Both must
    // arrive at the result of the original print.
    for (Polarity p : {Polarity::Automatic, Polarity::Inverted}) {
        const Result result = segmenter.segment(dark, polarity(p));
        EXPECT_TRUE(result.inverted);
        // The segmentation of the inverted pixels, cut-out included.
        expectSameSegmentation(result, plain);
        // Once the image has been inverted its background is bright, so the reason seen above must
        // be gone.
        EXPECT_FALSE(result.quality.has("dark-background"));
    }
}

// Inverted is an order and not a hint: even a print that was right as given is turned into its
// negative and segmented like that.
TEST(Polarity, InvertedOnAPrintSegmentsItsNegative) {
    Segmenter segmenter;
    const Image print = synthetic(true);
    const Result result = segmenter.segment(print, polarity(Polarity::Inverted));
    EXPECT_TRUE(result.inverted);
    expectSameSegmentation(result, segmenter.segment(inverted(print)));
}

TEST(Quality, EveryOutcomeCarriesOne) {
    Segmenter segmenter;
    const Result hand = segmenter.segment(synthetic(false));
    // The checks below describe a hand that was found, so the test ends here if there is none.
    ASSERT_TRUE(hand.handFound);
    // A clean print: trusted, with at most a slight finding.
    EXPECT_GE(hand.quality.score, 90);
    EXPECT_FALSE(hand.quality.review);
    for (const QualityReason& reason : hand.quality.reasons) {
        EXPECT_FALSE(reason.serious) << reason.id;
    }
    EXPECT_EQ(hand.quality.measures.fingerCount, 4);
    EXPECT_TRUE(hand.quality.measures.sideByFingers);

    const test::GreyImage white = test::makeImage(400, 500, 255);
    const Result none = segmenter.segment(white.pixels.data(), white.width, white.height);
    // An image without a hand is a valid outcome: the status is good and only handFound is false.
    // That sets it apart from the refused call below.
    ASSERT_TRUE(none.ok());
    ASSERT_FALSE(none.handFound);
    EXPECT_EQ(none.quality.score, 0);
    EXPECT_TRUE(none.quality.review);
    // Exactly one reason, so the missing hand is not buried under others that follow from it. The
    // size also has to be right before the list is indexed.
    ASSERT_EQ(none.quality.reasons.size(), 1u);
    EXPECT_EQ(none.quality.reasons[0].id, "no-hand");
    EXPECT_TRUE(none.quality.reasons[0].serious);
    EXPECT_FALSE(none.quality.reasons[0].message.empty());

    // A null pointer is refused through the status. The score is 0 and the flag is set as for an
    // image without a hand, but no reasons are listed, since no image was judged.
    const Result refused = segmenter.segment(nullptr, 10, 10);
    EXPECT_EQ(refused.status, TALVIK_BAD_ARGUMENT);
    EXPECT_EQ(refused.quality.score, 0);
    EXPECT_TRUE(refused.quality.review);
    EXPECT_TRUE(refused.quality.reasons.empty());
}

TEST(Quality, ImagesWithoutAHandThatGiveOneAreFlagged) {
    // Stripes and a blob: shapes the detection can take for fingers.
    Segmenter segmenter;
    test::GreyImage stripes = test::makeImage(600, 750, 235);
    // Dark bars 30 pixels wide over the full height, one every 90 pixels, which leaves 60 pixels
    // of background between them.
    for (int x = 40; x < 600; x += 90) test::fillRect(stripes, x, 0, x + 30, 750, 40);
    test::GreyImage blob = test::makeImage(600, 750, 235);
    test::fillRect(blob, 150, 200, 450, 700, 50);
    for (const test::GreyImage* image : {&stripes, &blob}) {
        const Result result = segmenter.segment(image->pixels.data(), image->width, image->height);
        ASSERT_TRUE(result.ok());
        // The test is about false hands, so one has to be found first. If the detection came to
        // refuse these shapes, this line would fail and the image would have to be replaced by one
        // that still misleads it.
        ASSERT_TRUE(result.handFound);
        // The detection may be misled, but such a result must not pass without review. The score
        // is printed to show how far off it was.
        EXPECT_TRUE(result.quality.review) << result.quality.score;
    }
}

}  // namespace
}  // namespace talvik
