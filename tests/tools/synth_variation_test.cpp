// The capture defects and pictures without a hand of the synthetic prints:
// each draws something of its own, the same bytes for the same options, and
// the truth it reports matches what is drawn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/sha256.h"
#include "synth/synth_hand.h"

namespace talvik::synth {
namespace {

// Draws small pictures from a seed and a set of options and checks three things: the pixels are
// reproducible, each option leaves its own mark, and the reported truth agrees with the pixels.
// Each test starts from the same base options, changes the fields it is about and passes them to
// synthesizeHand, so a difference between two pictures comes from those fields alone. Pictures are
// compared with each other, with statistics over a fixed palm window, with the corners in the
// truth, or with stored hashes. No picture is shared between tests.
constexpr int kWidth = 300;
// The size is part of the expectations: the palm window further down uses fixed rows and columns
// of a 300 x 375 picture, and the stored hashes cover pixels drawn at this size. A change here
// means choosing that window and those hashes anew.
constexpr int kHeight = 375;

SynthOptions base(uint32_t seed) {
    SynthOptions options;
    options.seed = seed;
    options.width = kWidth;
    options.height = kHeight;
    return options;
}

// Pictures of unlike shape count as different in every pixel, so a quarter turn (375 x 300 against
// 300 x 375) gives 112500 although the pixel totals agree. The early return also keeps the loop
// from indexing b by the size of a larger a.
size_t differing(const io::GreyImage& a, const io::GreyImage& b) {
    if (a.width != b.width || a.height != b.height) return a.pixels.size();
    size_t count = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) count += a.pixels[i] != b.pixels[i];
    return count;
}

// Fractions are cut off, not rounded: x = 149.7 reads column 149. There is no bounds check, so
// callers must keep x and y at zero or more and below the width and height.
uint8_t at(const io::GreyImage& image, double x, double y) {
    return image.pixels[static_cast<size_t>(y) * image.width + static_cast<size_t>(x)];
}

struct Variation {
    const char* name;
    // Changes options that base has already filled in, so fields an entry does not set keep their
    // base values.
    std::function<void(SynthOptions&)> apply;
};

const std::vector<Variation>& variations() {
    // Built once, on the first call. The order matters within a run, because the test below uses
    // an index into its drawn pictures to look up a name here.
    static const std::vector<Variation> all = {
        {"inked card", [](SynthOptions& o) { o.style = Style::Ink; }},
        {"photo", [](SynthOptions& o) { o.style = Style::Photo; }},
        {"binary", [](SynthOptions& o) { o.style = Style::Binary; }},
        {"missing finger", [](SynthOptions& o) { o.missingFinger = 2; }},
        {"bent finger", [](SynthOptions& o) { o.bentFinger = 1; }},
        {"fingers closed", [](SynthOptions& o) { o.pose = FingerPose::Closed; }},
        {"fingers spread", [](SynthOptions& o) { o.pose = FingerPose::Spread; }},
        {"thumb across", [](SynthOptions& o) { o.thumbAcross = true; }},
        {"forearm", [](SynthOptions& o) { o.forearm = true; }},
        {"clutter", [](SynthOptions& o) { o.clutter = 4; }},
        {"turned", [](SynthOptions& o) { o.turnDegrees = 25; }},
        {"quarter turn", [](SynthOptions& o) { o.quarterTurns = 1; }},
        {"zoomed", [](SynthOptions& o) { o.zoom = 0.8; }},
        {"palm cut off", [](SynthOptions& o) { o.offsetY = 0.35; }},
        {"camera", [](SynthOptions& o) { o.cameraLayout = true; }},
        {"low contrast", [](SynthOptions& o) { o.contrast = 0.25; }},
        {"uneven light", [](SynthOptions& o) { o.unevenLight = 0.6; }},
        {"blur", [](SynthOptions& o) { o.blur = 2; }},
        {"noise", [](SynthOptions& o) { o.noise = 30; }},
        {"dark background", [](SynthOptions& o) { o.darkBackground = true; }},
        {"noise scene", [](SynthOptions& o) { o.scene = Scene::Noise; }},
        {"gradient scene", [](SynthOptions& o) { o.scene = Scene::Gradient; }},
        {"stripes scene", [](SynthOptions& o) { o.scene = Scene::Stripes; }},
        {"text scene", [](SynthOptions& o) { o.scene = Scene::Text; }},
        {"blobs scene", [](SynthOptions& o) { o.scene = Scene::Blobs; }},
    };
    return all;
}

TEST(SynthVariation, EachDrawsSomethingOfItsOwnTheSameForTheSameSeed) {
    const io::GreyImage plain = synthesizeHand(base(4));
    std::vector<io::GreyImage> drawn;
    for (const Variation& v : variations()) {
        SCOPED_TRACE(v.name);
        SynthOptions options = base(4);
        v.apply(options);
        const io::GreyImage image = synthesizeHand(options);
        EXPECT_EQ(image.pixels, synthesizeHand(options).pixels);
        // One pixel in a hundred, here 1125 of 112500, must change, so that an option with only a
        // stray effect does not pass.
        EXPECT_GT(differing(image, plain), image.pixels.size() / 100);
        SynthOptions other = options;
        // Only the seed differs from the options just drawn, so this shows that the variation
        // still follows the seed, the scenes without a hand included.
        other.seed = 5;
        EXPECT_GT(differing(image, synthesizeHand(other)), image.pixels.size() / 100);
        // Compares with each earlier variation, which covers every pair once: 25 entries give 300
        // comparisons. One differing pixel is enough here, since this only has to catch two
        // options that draw the same picture.
        for (size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_GT(differing(image, drawn[i]), 0u) << "same as " << variations()[i].name;
        }
        drawn.push_back(image);
    }
}

TEST(SynthVariation, LayoutsAndTurnsMoveThePlainPrintsPixels) {
    const io::GreyImage plain = synthesizeHand(base(6));
    SynthOptions left = base(6);
    left.leftHand = true;
    SynthOptions camera = base(6);
    camera.cameraLayout = true;
    // A camera shows the right hand as a print shows the left one, and the
    // left hand as a print shows the right one.
    EXPECT_EQ(synthesizeHand(camera).pixels, synthesizeHand(left).pixels);
    // With both flags set the two mirrorings cancel, and the plain print must come back exactly.
    camera.leftHand = true;
    EXPECT_EQ(synthesizeHand(camera).pixels, plain.pixels);

    SynthOptions turned = base(6);
    turned.quarterTurns = 1;
    const io::GreyImage quarter = synthesizeHand(turned);
    // Asserted before the loop because its index takes kHeight as the turned picture's row length.
    // Plain pixel (10, 7) must be at row 10, column 375 - 1 - 7 = 367.
    ASSERT_EQ(quarter.width, kHeight);
    ASSERT_EQ(quarter.height, kWidth);
    for (int y = 0; y < kHeight; y += 7) {
        for (int x = 0; x < kWidth; ++x) {
            // Clockwise: the top row becomes the right column.
            ASSERT_EQ(quarter.pixels[static_cast<size_t>(x) * kHeight + (kHeight - 1 - y)],
                      plain.pixels[static_cast<size_t>(y) * kWidth + x])
                << x << ", " << y;
        }
    }
}

TEST(SynthVariation, CaptureEffectsChangeTheGreysAsNamed) {
    const io::GreyImage plain = synthesizeHand(base(7));
    SynthOptions dark = base(7);
    dark.darkBackground = true;
    const io::GreyImage inverted = synthesizeHand(dark);
    // The inversion is exact, with no tolerance: a grey of 240 must become 15. A step of 97 does
    // not divide the row length of 300, so the samples move across the columns from row to row.
    for (size_t i = 0; i < plain.pixels.size(); i += 97) ASSERT_EQ(inverted.pixels[i], 255 - plain.pixels[i]);

    // The palm's middle, well inside the hand.
    auto palmMean = [](const io::GreyImage& image) {
        // The window is 60 rows by 80 columns, 4800 pixels, wide enough for ridges and valleys to
        // average out.
        long sum = 0;
        for (int y = 230; y < 290; ++y)
            for (int x = 110; x < 190; ++x) sum += at(image, x, y);
        return sum / (60 * 80);
    };
    SynthOptions faint = base(7);
    // Low contrast draws the dark palm toward the bright paper, so its mean must rise from below
    // 170 to above 205.
    faint.contrast = 0.25;
    EXPECT_LT(palmMean(plain), 170);
    EXPECT_GT(palmMean(synthesizeHand(faint)), 205);

    SynthOptions blurred = base(7);
    blurred.blur = 3;
    // A blur evens out neighbouring pixels: the ridges' steps shrink.
    auto roughness = [](const io::GreyImage& image) {
        // Sums the steps between horizontal neighbours. The greys are promoted to int before the
        // subtraction, so 10 - 200 gives -190 and counts as 190 instead of wrapping.
        long sum = 0;
        for (int y = 230; y < 290; ++y)
            for (int x = 110; x < 190; ++x) sum += std::abs(at(image, x + 1, y) - at(image, x, y));
        return sum;
    };
    // The sums can be compared directly because both cover the same window; the blur must leave
    // less than a third of the steps.
    EXPECT_LT(roughness(synthesizeHand(blurred)) * 3, roughness(plain));
}

struct TruthCase {
    const char* name;
    std::function<void(SynthOptions&)> apply;
    TruthHand hand;
    // Finger codes in the order the picture shows them from left to right, which is why a camera
    // view reverses the list of the same hand. The missingFinger option counts from the index
    // finger on either hand: 2 drops code 4 on the right, 0 drops code 7 on the left. For a
    // quarter turn the list is empty, while the hand and palm are still reported.
    std::vector<int> codes;
};

TEST(SynthTruth, SaysWhatIsDrawn) {
    const TruthCase cases[] = {
        {"right print", [](SynthOptions&) {}, TruthHand::Right, {2, 3, 4, 5}},
        {"left print", [](SynthOptions& o) { o.leftHand = true; }, TruthHand::Left, {10, 9, 8, 7}},
        {"right hand by camera", [](SynthOptions& o) { o.cameraLayout = true; }, TruthHand::Right, {5, 4, 3, 2}},
        {"left hand by camera", [](SynthOptions& o) { o.leftHand = o.cameraLayout = true; }, TruthHand::Left,
         {7, 8, 9, 10}},
        {"ring finger missing", [](SynthOptions& o) { o.missingFinger = 2; }, TruthHand::Right, {2, 3, 5}},
        {"index missing, left", [](SynthOptions& o) { o.missingFinger = 0; o.leftHand = true; }, TruthHand::Left,
         {10, 9, 8}},
        {"turned", [](SynthOptions& o) { o.turnDegrees = -28; o.zoom = 0.8; }, TruthHand::Right, {2, 3, 4, 5}},
        {"quarter turn", [](SynthOptions& o) { o.quarterTurns = 3; }, TruthHand::Right, {}},
        {"dark and noisy", [](SynthOptions& o) { o.darkBackground = true; o.noise = 20; }, TruthHand::Right,
         {2, 3, 4, 5}},
        {"photo by camera", [](SynthOptions& o) { o.style = Style::Photo; o.cameraLayout = true; }, TruthHand::Right,
         {5, 4, 3, 2}},
    };
    for (const TruthCase& c : cases) {
        SCOPED_TRACE(c.name);
        SynthOptions options = base(8);
        c.apply(options);
        SynthTruth truth;
        const io::GreyImage image = synthesizeHand(options, &truth);
        EXPECT_EQ(truth.hand, c.hand);
        EXPECT_EQ(truth.cameraLayout, options.cameraLayout);
        EXPECT_EQ(truth.fingerCodes, c.codes);
        // Stops the test here if there is no palm, since everything below reads its corners.
        ASSERT_TRUE(truth.hasPalm);
        // The middle of the palm rectangle is on the hand, and so is a point
        // a little inside each corner toward it.
        const auto& p = truth.palmCorners;
        const double cx = (p[0][0] + p[1][0] + p[2][0] + p[3][0]) / 4;
        const double cy = (p[0][1] + p[1][1] + p[2][1] + p[3][1]) / 4;
        const bool darkHand = !options.darkBackground;
        auto onHand = [&](double x, double y) {
            const int v = at(image, x, y);
            // The second limit is the first one inverted: 255 - 200 = 55. Both leave room for
            // bright valleys between the ridges as well as the ridges themselves.
            return darkHand ? v < 200 : v > 55;
        };
        EXPECT_TRUE(onHand(cx, cy));
        for (int k = 0; k < 4; ++k) {
            // Moves 30 % of the way to the centre: a corner at x = 100 with the centre at 150 is
            // tested at 115. The corner itself may lie on the outline, where the grey proves
            // nothing.
            EXPECT_TRUE(onHand(p[k][0] + (cx - p[k][0]) * 0.3, p[k][1] + (cy - p[k][1]) * 0.3)) << "corner " << k;
        }
        // Corners in the order of a segmentation's rectangle, round it:
        // bottom-right, bottom-left, top-left, top-right of the hand upright,
        // wherever the picture shows it.
        const double across[2] = {p[0][0] - p[1][0], p[0][1] - p[1][1]};
        const double down[2] = {p[1][0] - p[2][0], p[1][1] - p[2][1]};
        // The cross product of the hand's rightward and downward edges. With y growing downward,
        // edges (100, 0) and (0, 80) give 8000. Turning the picture keeps the sign and swapping
        // left with right flips it, so this check also holds for the turned cases.
        const double turn = across[0] * down[1] - across[1] * down[0];
        EXPECT_GT(turn, 0) << "the corners do not go round the right way";
        // Comparing single coordinates makes sense only while the hand's edges run along the
        // picture's axes.
        if (options.quarterTurns == 0 && options.turnDegrees == 0) {
            EXPECT_GT(p[0][0], p[1][0]);  // right of left
            EXPECT_GT(p[1][1], p[2][1]);  // bottom below top
        }
    }
}

TEST(SynthTruth, PicturesWithoutAHandSayNone) {
    for (Scene scene : {Scene::Noise, Scene::Gradient, Scene::Stripes, Scene::Text, Scene::Blobs}) {
        SynthOptions options = base(9);
        options.scene = scene;
        SynthTruth truth;
        // Starts from a wrong answer, so the test passes only if synthesizeHand writes None
        // itself.
        truth.hand = TruthHand::Right;
        synthesizeHand(options, &truth);
        EXPECT_EQ(truth.hand, TruthHand::None);
        EXPECT_TRUE(truth.fingerCodes.empty());
        EXPECT_FALSE(truth.hasPalm);
    }
}

// The evaluation sets are the same bytes on every machine: the variations
// use the same fixed arithmetic as the plain print. A deliberate change to
// their drawing changes these hashes.
TEST(SynthVariation, GivesTheSameBytesOnEveryMachine) {
    // Many options at once, so the hash also depends on how the effects combine and in what order
    // they are applied.
    SynthOptions hand = base(11);
    hand.style = Style::Ink;
    hand.turnDegrees = 17;
    hand.zoom = 0.85;
    hand.pose = FingerPose::Spread;
    hand.thumbAcross = true;
    hand.forearm = true;
    hand.cameraLayout = true;
    hand.darkBackground = true;
    hand.contrast = 0.6;
    hand.unevenLight = 0.4;
    hand.blur = 2;
    hand.noise = 20;
    hand.quarterTurns = 1;
    SynthOptions text = base(12);
    text.scene = Scene::Text;
    SynthOptions blobs = base(13);
    blobs.scene = Scene::Blobs;
    const struct {
        const char* name;
        SynthOptions options;
        const char* hash;
    } cases[] = {
        {"hand", hand, "44b5dad412b571d352d6133c066ce17e6c09f6ca35227e1eed3c5a53cd77e307"},
        {"text", text, "560f18013f469c8eb58685fc21282a77d4a1837e4d8adfd031a204f5f9db4f2c"},
        {"blobs", blobs, "da2907ff9b9c91955e44cb38b6b5fc65a15a80481ad5de74172a135f407f9813"},
    };
    for (const auto& c : cases) {
        const io::GreyImage image = synthesizeHand(c.options);
        // The hash covers the pixels alone, not the width or height. A mismatch does not end the
        // loop, so one run reports each hash that changed.
        EXPECT_EQ(test::sha256Hex(image.pixels.data(), image.pixels.size()), c.hash) << c.name;
    }
}

}  // namespace
}  // namespace talvik::synth
