// The published bound on the cut-out of a segmentation and the shape limit
// that bounds its cost.
//
// Why the bound on the cut-out (Talvik_maxCutOutWidth and
// Talvik_maxCutOutHeight in the public header) holds, from how the hand
// rectangle is built. W and H are the input size; sx = W / 1000 and
// sy = H / 250 the scale values.
//
// 1. Candidates. A run of the tracing covers columns first ... last inside
//    0 ... 999, and centre - halfLength = first, centre + halfLength <= last
//    (both halved by a shift), so every candidate's leftX and rightX lie in
//    [0, 999 sx], inside [0, W); merges do not change them. A candidate the
//    tracing builds spans trace rows i < j inside 0 ... 249, so its y1 and
//    y2 lie in [0, H - sy]. A merge puts the joined candidate's ends on the
//    line through both midpoints, half a piece's length beyond each: a
//    little past the pieces' own ends when they lean, and for arbitrary
//    pixels possibly far past. The steps below need every candidate y in
//    Y = [-sy, H - sy], which holds the start values 0 and H >> 1 as well.
//    Nothing enforces it for arbitrary pixels, which is why the driver
//    checks the bound rather than trusting it.
// 2. First axis. Its half-width hw is half of |palmRight - palmLeft| or of
//    |lowestRight - lowestLeft|, each a start value (W, 0, W >> 3 or
//    W - (W >> 3)) or a candidate's leftX / rightX, all in [0, W]: hw <= W / 2.
//    Its ends, ay1 <= ay2, are start values or candidate y values, in Y.
//    Without a finger this vertical axis and its box (2 hw wide, ay2 - ay1
//    <= H tall) are the result.
// 3. Final rectangle. top is the least of ay1, the largest finger end and
//    the base (or, for the middle finger, middle) creases when they lie
//    above. Finger ends are candidate y values or means of them (the
//    alignment), and crease heights start at the finger's upper end and
//    only grow: K = (y2 - y1) * expectedLength / length >= 0, and an
//    observed step is taken only when it is at least 0.6 times the predicted
//    one. A crease that is not a number loses every comparison. So top lies
//    in Y and top <= ay1 <= ay2, and bottom = ay2 + 0.05 * (ay2 - top) gives
//    an axis of vertical extent 1.05 * (ay2 - top) <= 1.05 H. Its top end
//    lies cx - mx = +-0.1 hw from the first axis's x (fewer than three
//    fingers) or is clamped to 0.1 ... 0.3 hw on the hand's side (three or
//    four; a base x that is not a number makes every corner not a number,
//    which the sizing refuses); the bottom end lies as far the other way, so
//    the axis leans by |dx| <= 0.6 hw <= 0.3 W. The box's half-width is
//    1.1 hw <= 0.55 W.
// 4. Sizes. The top side c1 - c0 is 2.2 hw times the unit normal, the left
//    side c2 - c0 the axis (dx, dy). A side v gives trunc(|v + (1, 1)| + 0.5)
//    <= |v| + sqrt(2) + 0.5 < |v| + 1.92 (the triangle inequality), so
//    outW < 1.1 W + 1.92 and outH < sqrt((0.3 W)^2 + (1.05 H)^2) + 1.92; the
//    box of the first axis is within both (W + 1.92 and H + 1.92).
// 5. The header's integer forms: ceil(1.1 W) + 2 for the width; for the
//    height, with a = ceil(0.3 W) and b = ceil(1.05 H), max(a, b) +
//    ceil(5/12 min(a, b)) + 2, since sqrt(a^2 + b^2) <= max + (sqrt(2) - 1)
//    min (the chord of the convex t -> sqrt(t^2 + max^2) over [0, max]) and
//    sqrt(2) - 1 < 5/12. The 0.08 pixels left over absorb the rounding of
//    the double arithmetic, below 1e-9 pixels at these magnitudes.
//
// The driver checks the bound on every cut-out (withinCutOutBound) rather
// than trusting this derivation, since step 1 does not hold for arbitrary
// pixels.
#include <gtest/gtest.h>
#include <talvik/talvik.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "pipeline/argument_checks.h"
#include "reliability/reliability_support.h"

namespace talvik::test {
namespace {

// The integer forms of the header lie above the real-valued bounds they
// stand for (1.1 W + 1.92 and sqrt((0.3 W)^2 + (1.05 H)^2) + 1.92), by less
// than a tenth.
TEST(OutputBound, IntegerFormsCoverTheDerivedBounds) {
    const int sizes[] = {1, 2, 3, 7, 10, 99, 100, 101, 640, 1199, 1200, 2000, 2800, 9999, 32766, 32767};
    for (const int width : sizes) {
        for (const int height : sizes) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
            const long double w = width;
            const long double h = height;
            const long double across = 1.1L * w + 1.92L;
            const long double along = std::sqrt(0.09L * w * w + 1.1025L * h * h) + 1.92L;
            const int maxW = Talvik_maxCutOutWidth(width, height);
            const int maxH = Talvik_maxCutOutHeight(width, height);
            EXPECT_GE(maxW, across);
            EXPECT_GE(maxH, along);
            EXPECT_LE(maxW, across + 1.2L);
            EXPECT_LE(maxH, along * 1.09L + 3);
            EXPECT_EQ(Talvik_maxCutOutBytes(width, height),
                      static_cast<size_t>(maxW) * static_cast<size_t>(maxH));
        }
    }
    EXPECT_EQ(Talvik_maxCutOutBytes(32767, 32767), size_t{36046} * 38505);
    const int refused[][2] = {{0, 5}, {5, 0}, {-1, 5}, {32768, 5}, {5, 32768}};
    for (const auto& size : refused) {
        EXPECT_EQ(Talvik_maxCutOutWidth(size[0], size[1]), 0);
        EXPECT_EQ(Talvik_maxCutOutHeight(size[0], size[1]), 0);
        EXPECT_EQ(Talvik_maxCutOutBytes(size[0], size[1]), 0u);
    }
}

TEST(OutputBound, TheDriverRefusesWhatLiesBeyondIt) {
    struct Row {
        int outW, outH, width, height;
        bool fits;
    };
    const int w = Talvik_maxCutOutWidth(1200, 2800);
    const int h = Talvik_maxCutOutHeight(1200, 2800);
    const Row rows[] = {
        {1, 1, 1200, 2800, true},       {w, h, 1200, 2800, true},
        {w + 1, 1, 1200, 2800, false},  {1, h + 1, 1200, 2800, false},
        {w + 1, h + 1, 1200, 2800, false}, {1, 1, 0, 2800, false},
        {1, 1, 1200, 32768, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(withinCutOutBound(row.outW, row.outH, row.width, row.height), row.fits)
            << row.outW << " x " << row.outH << " from " << row.width << " x " << row.height;
    }
}

// How much of the bound a cut-out uses, for the report at the end.
struct Usage {
    double width = 0;
    double height = 0;
    std::string widest;
    std::string tallest;

    void add(const std::string& what, const GreyImage& image, const Outcome& out) {
        const double w = out.outWidth / static_cast<double>(Talvik_maxCutOutWidth(image.width, image.height));
        const double h = out.outHeight / static_cast<double>(Talvik_maxCutOutHeight(image.width, image.height));
        if (w > width) {
            width = w;
            widest = what;
        }
        if (h > height) {
            height = h;
            tallest = what;
        }
    }
};

void expectWithinBound(const std::string& what, const GreyImage& image, Usage& usage,
                       int& hands) {
    SCOPED_TRACE(what);
    const Outcome out = segmentFresh(image);
    // Every image that reaches the cut-out gets it: the bound never refuses.
    ASSERT_EQ(out.status, TALVIK_OK);
    EXPECT_TRUE(out.tailUntouched());
    if (!out.handFound()) {
        return;
    }
    ++hands;
    EXPECT_LE(out.outWidth, Talvik_maxCutOutWidth(image.width, image.height));
    EXPECT_LE(out.outHeight, Talvik_maxCutOutHeight(image.width, image.height));
    usage.add(what, image, out);
}

TEST(OutputBound, HoldsOnGoldenDrawnAndRandomImages) {
    Usage usage;
    int hands = 0;
    int images = 0;
    for (const std::string& name : goldenImageNames()) {
        expectWithinBound(name, goldenImage(name), usage, hands);
        ++images;
    }
    // Drawn hands of many sizes and shapes, both sides.
    const int widths[] = {40, 90, 160, 333, 640, 1201};
    const double shapes[] = {0.5, 0.8, 1.25, 1.9, 3.0, 6.0};
    for (const int width : widths) {
        for (const double shape : shapes) {
            const int height = static_cast<int>(width * shape);
            for (const bool mirrored : {false, true}) {
                const std::string what = "hand " + std::to_string(width) + " x " +
                                         std::to_string(height) + (mirrored ? " left" : "");
                expectWithinBound(what, drawHand(width, height, mirrored), usage, hands);
                ++images;
            }
        }
    }
    // A hand leaning across the image, shifted to an edge, and cut off.
    const GreyImage hand = drawHand(500, 625, false);
    const GreyImage leaning = patternImage(700, 700, [&hand](int x, int y) {
        const int sx = x - 100 - (700 - y) / 4;
        const int sy = y - 40;
        return sx >= 0 && sx < hand.width && sy >= 0 && sy < hand.height ? hand.at(sx, sy) : 250;
    });
    expectWithinBound("leaning hand", leaning, usage, hands);
    const GreyImage atEdge = patternImage(600, 625, [&hand](int x, int y) {
        return x + 250 < hand.width ? hand.at(x + 250, y) : 250;
    });
    expectWithinBound("hand at the left edge", atEdge, usage, hands);
    const GreyImage cutOff = patternImage(500, 400, [&hand](int x, int y) { return hand.at(x, y + 225); });
    expectWithinBound("hand cut off at the top", cutOff, usage, hands);
    images += 3;
    // Blobs and noise at several sizes.
    for (unsigned seed = 1; seed <= 12; ++seed) {
        const int width = 120 + static_cast<int>(seed * 97 % 900);
        const int height = 150 + static_cast<int>(seed * 211 % 1100);
        expectWithinBound("blobs " + std::to_string(seed), blobImage(width, height, seed, 10 + 7 * static_cast<int>(seed)),
                          usage, hands);
        expectWithinBound("noise " + std::to_string(seed), noiseImage(width / 2, height / 2, seed),
                          usage, hands);
        images += 2;
    }
    EXPECT_GT(hands, images / 2);
    std::printf("%d images, %d cut-outs; at most %.0f %% of the width bound (%s) and %.0f %% of "
                "the height bound (%s)\n",
                images, hands, 100 * usage.width, usage.widest.c_str(), 100 * usage.height,
                usage.tallest.c_str());
}

// A wide image's rectangle can lean far below its few rows: a buffer of a
// few times the input is no safe size, the bound is.
TEST(OutputBound, AWideImageCanCutOutMoreThanFourTimesItsPixels) {
    const GreyImage image = noiseImage(3000, 150, 11);
    const Outcome out = segmentFresh(image);
    ASSERT_TRUE(out.handFound());
    const size_t cut = static_cast<size_t>(out.outWidth) * static_cast<size_t>(out.outHeight);
    EXPECT_GT(cut, 4 * image.pixels.size());
    EXPECT_LE(cut, Talvik_maxCutOutBytes(image.width, image.height));
    EXPECT_TRUE(out.tailUntouched());
}

// The shape limit sits in the one check every entry point makes.
TEST(ImageShape, AtMostTwentyTimesTallerThanWide) {
    static_assert(TALVIK_MAX_ASPECT_RATIO == 20);
    struct Row {
        int width, height;
        bool accepted;
    };
    const Row rows[] = {
        {1, 1, true},          {1, 20, true},       {1, 21, false},     {4, 80, true},
        {4, 81, false},        {100, 2000, true},   {100, 2001, false}, {1638, 32767, false},
        {1639, 32767, true},   {32767, 1, true},    {32767, 32767, true}, {0, 0, false},
        {32768, 32767, false}, {1200, 2800, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(validImageSize(row.width, row.height), row.accepted)
            << row.width << " x " << row.height;
    }
}

}  // namespace
}  // namespace talvik::test
