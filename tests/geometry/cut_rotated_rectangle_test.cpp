/*
 * Checks the path from four corners to a cut-out: rectangleOutputSize turns corners into a size,
 * cutRotatedRectangle samples the image along a mapped diagonal, and extractRectangle validates
 * the corners, combines the two and hands over a buffer the caller frees. The helpers build
 * rectangles from edge vectors and images from seeds, so the expected values follow from
 * arithmetic written beside them. Sizes start at -7 and buffers at 17 or 9, so the tests can tell
 * what a call left untouched. The calls run with whichever kernels selectedKernels returns.
 */
#include "geometry/cut_rotated_rectangle.h"
#include "pipeline/kernel_selection.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/images.h"

namespace talvik {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The same seed repeats the same image with a given standard library, but the distribution's
// values are not fixed between libraries. Tests therefore compare with the image's own pixels and
// never with constants.
test::GreyImage randomImage(int width, int height, unsigned seed) {
    test::GreyImage image = test::makeImage(width, height, 0);
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> value(0, 255);
    for (uint8_t& pixel : image.pixels) {
        pixel = static_cast<uint8_t>(value(generator));
    }
    return image;
}

// A rectangle from its top-left corner and its top and left edge vectors.
struct Rectangle {
    // Row by row: c0 top-left, c1 top-right, c2 bottom-left, c3 bottom-right. HandCorners goes
    // round the outline instead, so the two orders cannot be copied field by field.
    CornerPoint c0, c1, c2, c3;
};

// c3 is the sum of both edges, so opposite sides are always equal. Whether the corners are right
// angles depends on the edges: their dot product has to be 0.
Rectangle fromEdges(CornerPoint c0, CornerPoint top, CornerPoint left) {
    return {c0,
            {c0.x + top.x, c0.y + top.y},
            {c0.x + left.x, c0.y + left.y},
            {c0.x + top.x + left.x, c0.y + top.y + left.y}};
}

// The result of extractRectangle, owning the cut-out.
struct Extract {
    Outcome status = Outcome::Ok;
    uint8_t* cutOut = nullptr;
    // No real size is -7, so finding it afterwards proves that the call did not write the size.
    int outW = -7;
    int outH = -7;

    Extract() = default;
    // A copy would hold the same pointer, and the buffer would be freed twice.
    Extract(const Extract&) = delete;
    Extract& operator=(const Extract&) = delete;
    // The buffer has to come from malloc or a relative of it, not from new. After a refused call
    // the pointer is still null, which free accepts.
    ~Extract() { std::free(cutOut); }
    uint8_t at(int x, int y) const { return cutOut[static_cast<size_t>(y) * outW + x]; }
};

// Give it a fresh Extract each time: the cut-out pointer is overwritten, and a buffer it already
// held would be lost.
void extract(const test::GreyImage& image, const Rectangle& r, Extract& result) {
    result.status =
        extractRectangle(selectedKernels(), image.pixels.data(), image.width, image.height,
                         &result.cutOut, &result.outW, &result.outH, r.c0, r.c1, r.c2, r.c3);
}

std::vector<uint8_t> cut(const test::GreyImage& image, int outW, int outH, int x0, int y0,
                         int x3, int y3) {
    // The 17 is neither the white of outside pixels nor the fill of the images used here, so
    // pixels the cut skipped stand out.
    std::vector<uint8_t> out(static_cast<size_t>(outW) * outH, 17);
    // Maps the output diagonal from (0, 0) to (outW - 1, outH - 1) onto the source diagonal from
    // (x0, y0) to (x3, y3). These two pairs alone fix the turn and the scale.
    EXPECT_EQ(cutRotatedRectangle(selectedKernels(), out.data(), image.width, image.pixels.data(),
                                  image.height, outW, outH, x0, y0, x3, y3, outW - 1,
                                  outH - 1),
              Outcome::Ok);
    return out;
}

// Top edge (30, 10), left edge (-5, 15): perpendicular, tilted, off-grid.
const Rectangle kTilted = fromEdges({20.6, 12.2}, {30, 10}, {-5, 15});

TEST(ExtractRectangle, ExactTiltedRectangleStartsAtTruncatedTopLeft) {
    const test::GreyImage image = randomImage(80, 60, 11);
    Extract result;
    extract(image, kTilted, result);
    ASSERT_EQ(result.status, Outcome::Ok);
    ASSERT_NE(result.cutOut, nullptr);
    // trunc(sqrt(31^2 + 11^2) + 0.5) and trunc(sqrt(4^2 + 16^2) + 0.5).
    EXPECT_EQ(result.outW, 33);
    EXPECT_EQ(result.outH, 16);
    // The corner (20.6, 12.2) truncates to (20, 12), and output pixel (0, 0) lies exactly there.
    // It is a plain copy with nothing blended in.
    EXPECT_EQ(result.at(0, 0), image.at(20, 12));
}

// Exchanging c1 and c2 still passes every check; only the size exchanges.
TEST(ExtractRectangle, ExchangedSidesStillPassWithSizesExchanged) {
    const test::GreyImage image = randomImage(80, 60, 12);
    Extract result;
    // The edge from c0 to c1 is now (-5, 15) and the one from c0 to c2 is (30, 10). Right angles
    // and equal opposite sides survive the exchange, so it cannot be told from a true rectangle.
    extract(image, {kTilted.c0, kTilted.c2, kTilted.c1, kTilted.c3}, result);
    ASSERT_EQ(result.status, Outcome::Ok);
    EXPECT_EQ(result.outW, 16);
    EXPECT_EQ(result.outH, 33);
    EXPECT_EQ(result.at(0, 0), image.at(20, 12));
}

// Two right angles (at c0 and c3, both on a circle over c1c2) but unequal
// opposite sides.
Rectangle rightAnglesOnly() {
    const double pi = std::acos(-1.0);
    const auto onCircle = [&](double degrees) {
        return CornerPoint{50 + 20 * std::cos(degrees * pi / 180),
                           40 + 20 * std::sin(degrees * pi / 180)};
    };
    // c1 at -80 and c2 at 100 degrees are ends of a diameter, which makes the angles at c0 and c3
    // right. The sides c0c1 and c2c3 span arcs of 80 and 110 degrees, about 25.7 and 32.8 long; a
    // rectangle would need c3 at 20 degrees and not at -10.
    return {onCircle(200), onCircle(-80), onCircle(100), onCircle(-10)};
}

struct RejectCase {
    const char* what;
    Rectangle corners;
};

class ExtractRejects : public ::testing::TestWithParam<RejectCase> {};

// A refusal must leave all three outputs alone, so a caller can keep its earlier values and has
// nothing to free.
TEST_P(ExtractRejects, WithBadRectangleAndNothingStored) {
    const test::GreyImage image = test::makeImage(100, 80, 90);
    Extract result;
    extract(image, GetParam().corners, result);
    EXPECT_EQ(result.status, Outcome::BadRectangle);
    EXPECT_EQ(result.cutOut, nullptr);
    EXPECT_EQ(result.outW, -7);
    EXPECT_EQ(result.outH, -7);
}

// Takes the rectangle by value, so the shared kTilted stays as it is. The index must be 0 to 3, in
// the order c0 to c3.
Rectangle withCorner(Rectangle r, int index, CornerPoint p) {
    CornerPoint* corners[] = {&r.c0, &r.c1, &r.c2, &r.c3};
    *corners[index] = p;
    return r;
}

// Each case breaks one rule. The skewed edges have the dot product -300 + 150 = -150, while the
// cases built on size alone are true rectangles: (20000000, 2000000) and (-1, 10) give 0. The
// large block would take 60300 * 60300 = 3636090000 bytes, above 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Corners, ExtractRejects,
    ::testing::Values(
        RejectCase{"axis aligned", {{10, 10}, {50, 10}, {10, 30}, {50, 30}}},
        RejectCase{"skewed", fromEdges({20, 10}, {30, 10}, {-10, 15})},
        RejectCase{"opposite sides unequal", rightAnglesOnly()},
        RejectCase{"c0 not a number", withCorner(kTilted, 0, {kNaN, 12})},
        RejectCase{"c1 not a number", withCorner(kTilted, 1, {50.6, kNaN})},
        RejectCase{"c2 infinite", withCorner(kTilted, 2, {-kInf, 27})},
        RejectCase{"c3 infinite", withCorner(kTilted, 3, {kInf, kInf})},
        // A true rectangle, but its corners do not truncate to an int.
        RejectCase{"beyond the int range", fromEdges({3e12, 1e12}, {30, 10}, {-5, 15})},
        // A true rectangle with one side longer than 2^24 pixels.
        RejectCase{"side above 2^24",
                   fromEdges({0, 0}, {20000000, 2000000}, {-1, 10})},
        // Both sides about 60300: more than 2^31 - 1 bytes.
        RejectCase{"block above INT_MAX",
                   fromEdges({0, 0}, {60000, 6000}, {-6000, 60000})},
        // The top edge rounds to no column: sqrt(0^2 + 0^2) + 0.5.
        RejectCase{"side below a pixel", fromEdges({5, 5}, {-1, -1}, {1, -1})}),
    [](const ::testing::TestParamInfo<RejectCase>& info) {
        // Test names may hold only letters, digits and underscores, so "side above 2^24" becomes
        // "side_above_2_24". Two texts that differ only in punctuation would collide.
        std::string name = info.param.what;
        for (char& ch : name) {
            // The cast is needed because isalnum is undefined for a negative char.
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

TEST(ExtractRectangle, PartlyOutsideImageIsWhiteThere) {
    const test::GreyImage image = test::makeImage(60, 40, 0);
    Extract result;
    // Truncated, the diagonal runs from (-20, 5) to (17, 29), and a step to the right moves x by
    // 0.98. Row 0 starts at x = -20 and counts as inside once x is above -1, at column 20. The
    // last row starts about 2.2 further left and enters at column 22.
    extract(image, fromEdges({-20.5, 5.5}, {40, 4}, {-2, 20}), result);
    ASSERT_EQ(result.status, Outcome::Ok);
    EXPECT_EQ(result.at(0, 0), 255);
    EXPECT_EQ(result.at(result.outW - 1, result.outH - 1), 0);
    // Each row leaves the image once, going left: white up to a column, then
    // the black image.
    for (int y = 0; y < result.outH; ++y) {
        // Counts the white run and then requires black up to the end of the row, so a white gap
        // inside the image part would fail too.
        int x = 0;
        while (x < result.outW && result.at(x, y) == 255) {
            ++x;
        }
        EXPECT_GT(x, 15) << "row " << y;
        EXPECT_LT(x, 25) << "row " << y;
        for (; x < result.outW; ++x) {
            ASSERT_EQ(result.at(x, y), 0) << x << ", " << y;
        }
    }
}

TEST(ExtractRectangle, NullImageFailsTheCut) {
    Extract result;
    result.status =
        extractRectangle(selectedKernels(), nullptr, 80, 60, &result.cutOut, &result.outW,
                         &result.outH, kTilted.c0, kTilted.c1, kTilted.c2, kTilted.c3);
    // The corners are good, so this is CutFailed and not BadRectangle: the refusal comes from the
    // cut. Even so, neither a buffer nor a size reaches the caller.
    EXPECT_EQ(result.status, Outcome::CutFailed);
    EXPECT_EQ(result.cutOut, nullptr);
    EXPECT_EQ(result.outW, -7);
}

// Passing no place for the cut-out is a valid way to ask for the size alone, for instance to
// allocate a buffer first. The size is the one a full call gives for kTilted.
TEST(ExtractRectangle, NullCutOutOnlySizes) {
    const test::GreyImage image = randomImage(80, 60, 13);
    int outW = 0;
    int outH = 0;
    EXPECT_EQ(extractRectangle(selectedKernels(), image.pixels.data(), 80, 60, nullptr, &outW,
                               &outH, kTilted.c0, kTilted.c1, kTilted.c2, kTilted.c3),
              Outcome::Ok);
    EXPECT_EQ(outW, 33);
    EXPECT_EQ(outH, 16);
}

// Sides that round to one pixel each: an output diagonal of length 0, which
// fixes no scale. The pixel is the outside value, not the image's.
TEST(ExtractRectangle, OnePixelCutOutIsWhite) {
    const test::GreyImage image = test::makeImage(30, 30, 7);
    Extract result;
    // Edges this short still give a size of 1, because one is added to each difference. The edge
    // (-1, -1) in the rejected cases cancels that one and gives 0.
    extract(image, fromEdges({10.5, 10.5}, {-0.2, -0.1}, {0.1, -0.2}), result);
    ASSERT_EQ(result.status, Outcome::Ok);
    ASSERT_EQ(result.outW, 1);
    ASSERT_EQ(result.outH, 1);
    EXPECT_EQ(result.at(0, 0), 255);
}

TEST(RectangleOutputSize, AddsOneToEachDifferenceBeforeSquaring) {
    int outW = 0;
    int outH = 0;
    // trunc(sqrt(100^2 + 1^2) + 0.5) and trunc(sqrt(1^2 + 50^2) + 0.5).
    ASSERT_EQ(rectangleOutputSize({10, 20}, {109, 20}, {10, 69}, {109, 69}, &outW, &outH),
              Outcome::Ok);
    EXPECT_EQ(outW, 100);
    EXPECT_EQ(outH, 50);
}

// Puts six bad points at each of the four corners. c3 is guarded as well although the size does
// not depend on it. 2147483648 and -2147483649 are the first whole numbers past either end of the
// int range.
TEST(RectangleOutputSize, GuardsEveryCorner) {
    const CornerPoint bad[] = {{kNaN, 0}, {0, kNaN}, {kInf, 0}, {0, -kInf},
                               {2147483648.0, 0}, {0, -2147483649.0}};
    for (int corner = 0; corner < 4; ++corner) {
        for (const CornerPoint& p : bad) {
            const Rectangle r = withCorner(fromEdges({10, 20}, {99, 0}, {0, 49}), corner, p);
            int outW = -7;
            int outH = -7;
            EXPECT_EQ(rectangleOutputSize(r.c0, r.c1, r.c2, r.c3, &outW, &outH),
                      Outcome::BadRectangle)
                << "corner " << corner << " at " << p.x << ", " << p.y;
            EXPECT_EQ(outW, -7);
            EXPECT_EQ(outH, -7);
        }
    }
}

TEST(RectangleOutputSize, AcceptsCornersThatTruncateToTheIntLimits) {
    int outW = 0;
    int outH = 0;
    // The fractions are cut off toward zero: -2147483648.9 becomes the smallest int and
    // 2147483647.9 the largest. The top edge is then 99 wide, which gives 100, and the far-off c3
    // does not change the size.
    EXPECT_EQ(rectangleOutputSize({-2147483648.9, 0}, {-2147483549.9, 0}, {-2147483648.9, 9},
                                  {2147483647.9, 2147483647.9}, &outW, &outH),
              Outcome::Ok);
    EXPECT_EQ(outW, 100);
    EXPECT_EQ(outH, 10);
}

TEST(RectangleOutputSize, SideOfExactly2To24IsTheLongestAccepted) {
    const double side = 16777216.0;
    int outW = 0;
    int outH = 0;
    // A top edge of (side - 1, -1) gives trunc(sqrt(side^2 + 0) + 0.5).
    EXPECT_EQ(rectangleOutputSize({0, 0}, {side - 1, -1}, {-1, 0}, {side - 2, -1}, &outW, &outH),
              Outcome::Ok);
    EXPECT_EQ(outW, 16777216);
    EXPECT_EQ(outH, 1);
    // One pixel more makes the side 16777217, which is past the limit.
    EXPECT_EQ(rectangleOutputSize({0, 0}, {side, -1}, {-1, 0}, {side - 1, -1}, &outW, &outH),
              Outcome::BadRectangle);
}

// Independent of the cut's angle and scale: the similarity that takes the
// output diagonal onto the source diagonal, as a complex quotient.
std::complex<double> sourcePosition(int j, int i, int outW, int outH, int x0, int y0, int x3,
                                    int y3) {
    const std::complex<double> origin(x0, y0);
    const std::complex<double> source(x3 - x0, y3 - y0);
    const std::complex<double> output(outW - 1, outH - 1);
    // For the source diagonal (-20, 30) and the output diagonal (30, 20) the quotient is i, a
    // quarter turn at scale 1: output pixel (1, 0) then lies one row below the origin. The output
    // must be larger than one pixel, or the divisor is 0.
    return origin + source / output * std::complex<double>(j, i);
}

// On an image that is linear in x and y, bilinear sampling is exact, so the
// expected pixel follows from the sample position alone.
TEST(CutRotatedRectangle, ThirtyDegreeRotationSamplesTheMappedPositions) {
    test::GreyImage image = test::makeImage(128, 128, 0);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            // The largest sum is 127 + 127 = 254, so no value wraps in a byte and the image stays
            // linear throughout.
            image.at(x, y) = static_cast<uint8_t>(x + y);
        }
    }
    const double pi = std::acos(-1.0);
    const double c = std::cos(pi / 6);
    const double s = std::sin(pi / 6);
    const Rectangle r = fromEdges({40.0, 20.0}, {50 * c, 50 * s}, {-30 * s, 30 * c});
    Extract result;
    // The rectangle lies wholly inside the image, so no white pixel disturbs the comparison. The
    // cut runs to the truncated c3, (68, 70), and the diagonal (28, 50) over (50, 29) gives 0.853
    // + 0.505i: a turn of about 30.6 degrees at scale 0.99.
    extract(image, r, result);
    ASSERT_EQ(result.status, Outcome::Ok);
    ASSERT_EQ(result.outW, 51);
    ASSERT_EQ(result.outH, 30);

    int exact = 0;
    for (int i = 0; i < result.outH; ++i) {
        for (int j = 0; j < result.outW; ++j) {
            const std::complex<double> p =
                sourcePosition(j, i, result.outW, result.outH, 40, 20, static_cast<int>(r.c3.x),
                               static_cast<int>(r.c3.y));
            // The sum of both coordinates is the image's value at that point, and adding 0.5
            // before the cast rounds it to the nearest level.
            const int expected = static_cast<int>(p.real() + p.imag() + 0.5);
            ASSERT_NEAR(result.at(j, i), expected, 1) << j << ", " << i;
            exact += result.at(j, i) == expected;
        }
    }
    // A difference of one level is tolerated where rounding tips the other way, but more than 1377
    // of the 1530 pixels must match exactly. A steady offset of one level would pass the loop and
    // fail here.
    EXPECT_GT(exact, result.outW * result.outH * 9 / 10);
}

struct QuarterTurnCase {
    const char* what;
    // At scale 1 the source diagonal must be as long as the output diagonal. Upright, the
    // differences 40 and 20 belong to 41 x 21 pixels; for a quarter turn they change places, so 20
    // and 30 belong to 31 x 21.
    int x0, y0, x3, y3, outW, outH;
    // Input pixel of output pixel (j, i): (ax + bx j + cx i, ay + by j + cy i).
    int ax, bx, cx, ay, by, cy;
};

class QuarterTurns : public ::testing::TestWithParam<QuarterTurnCase> {};

// Turns by multiples of 90 degrees at scale 1 copy whole pixels.
TEST_P(QuarterTurns, CopyInputPixels) {
    const QuarterTurnCase t = GetParam();
    const test::GreyImage image = randomImage(70, 50, 21);
    const std::vector<uint8_t> out = cut(image, t.outW, t.outH, t.x0, t.y0, t.x3, t.y3);
    for (int i = 0; i < t.outH; ++i) {
        for (int j = 0; j < t.outW; ++j) {
            // For the quarter turn this is x = 50 - i and y = 10 + j: going right in the output
            // goes down in the input.
            const int x = t.ax + t.bx * j + t.cx * i;
            const int y = t.ay + t.by * j + t.cy * i;
            ASSERT_EQ(out[static_cast<size_t>(i) * t.outW + j], image.at(x, y))
                << t.what << " at " << j << ", " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Angles, QuarterTurns,
    ::testing::Values(QuarterTurnCase{"upright", 5, 7, 45, 27, 41, 21, 5, 1, 0, 7, 0, 1},
                      QuarterTurnCase{"quarter", 50, 10, 30, 40, 31, 21, 50, 0, -1, 10, 1, 0},
                      QuarterTurnCase{"half", 60, 40, 20, 20, 41, 21, 60, -1, 0, 40, 0, -1}));

// The image is a single row of two pixels, column0 and column1; expected is the output's middle
// pixel.
struct BorderCase {
    uint8_t column0;
    uint8_t column1;
    uint8_t expected;
};

class NegativeFraction : public ::testing::TestWithParam<BorderCase> {};

// Leftward at scale 0.5 from column 0: the middle sample lies at x = -0.5,
// inside by truncation, and extrapolates 1.5 q - 0.5 r.
TEST_P(NegativeFraction, ExtrapolatedValueIsClampedToTheByteRange) {
    const BorderCase c = GetParam();
    test::GreyImage image = test::makeImage(2, 1, c.column0);
    image.at(1, 0) = c.column1;
    // The source diagonal (-1, 0) over the output diagonal (2, 0) steps x by -0.5, so the samples
    // lie at 0, -0.5 and -1.
    const std::vector<uint8_t> out = cut(image, 3, 1, 0, 0, -1, 0);
    EXPECT_EQ(out[0], c.column0);
    EXPECT_EQ(out[1], c.expected);
    EXPECT_EQ(out[2], 255);  // at x = -1, outside
}

// The first case is 1.5 * 100 - 0.5 * 50 = 125. The second has equal pixels, which extrapolation
// must leave unchanged, and the last two leave the byte range at either end.
INSTANTIATE_TEST_SUITE_P(Values, NegativeFraction,
                         ::testing::Values(BorderCase{100, 50, 125}, BorderCase{100, 100, 100},
                                           // 383 would wrap to 127.
                                           BorderCase{255, 0, 255},
                                           // -127 would wrap to 129.
                                           BorderCase{0, 255, 0}));

TEST(CutRotatedRectangle, LastColumnAndRowAreTheirOwnNeighbours) {
    test::GreyImage image = test::makeImage(3, 2, 10);
    image.at(2, 0) = 200;
    image.at(2, 1) = 100;
    // Rightward at scale 0.5 from the last column: x = 2, 2.5, then 3.
    const std::vector<uint8_t> right = cut(image, 3, 1, 2, 0, 3, 0);
    EXPECT_EQ(right[0], 200);
    EXPECT_EQ(right[1], 200);
    EXPECT_EQ(right[2], 255);
    // Downward from the last row at x = 2: y = 1, 1.5, then 2.
    const std::vector<uint8_t> down = cut(image, 1, 3, 2, 1, 2, 2);
    EXPECT_EQ(down[0], 100);
    EXPECT_EQ(down[1], 100);
    EXPECT_EQ(down[2], 255);
}

TEST(CutRotatedRectangle, OnePixelOutputIsWhite) {
    const test::GreyImage image = test::makeImage(10, 10, 3);
    EXPECT_EQ(cut(image, 1, 1, 4, 4, 4, 4)[0], 255);
    // Here the source diagonal is (4, 2) and not a point, but the output diagonal still has no
    // length, so the result is the same.
    EXPECT_EQ(cut(image, 1, 1, 4, 4, 8, 6)[0], 255);
}

TEST(CutRotatedRectangle, OneColumnOutputFollowsAVerticalDiagonal) {
    const test::GreyImage image = randomImage(10, 10, 5);
    // Both diagonals are (0, 5). With no width in either, the angle cannot come from dividing
    // height by width, yet the column must be copied unturned.
    const std::vector<uint8_t> out = cut(image, 1, 6, 3, 2, 3, 7);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[i], image.at(3, 2 + i)) << "row " << i;
    }
}

// Sample positions far beyond the int range are outside, never converted.
TEST(CutRotatedRectangle, PositionsBeyondTheIntRangeAreWhite) {
    const test::GreyImage image = test::makeImage(4, 4, 3);
    const int intMax = std::numeric_limits<int>::max();
    const int intMin = std::numeric_limits<int>::min();
    // The second case runs from the largest to the smallest int, a difference that does not fit in
    // an int itself. The first output pixel is not checked, since it lies on the start corner,
    // which in the third case is inside the image.
    for (const std::vector<uint8_t>& out :
         {cut(image, 2, 2, intMax - 647, 0, intMax, intMax),
          cut(image, 2, 2, intMax, intMax, intMin, intMin),
          cut(image, 3, 1, 0, 0, intMin, 0)}) {
        EXPECT_EQ(out[1], 255);
        EXPECT_EQ(out.back(), 255);
    }
}

// A width of 0 is no error: every sample is outside, so the call succeeds and fills the output
// with white.
TEST(CutRotatedRectangle, EmptyImageGivesWhite) {
    const std::vector<uint8_t> pixels(4, 3);
    uint8_t out[4] = {};
    EXPECT_EQ(
        cutRotatedRectangle(selectedKernels(), out, 0, pixels.data(), 4, 2, 2, 0, 0, 1, 1, 1, 1),
        Outcome::Ok);
    for (uint8_t pixel : out) {
        EXPECT_EQ(pixel, 255);
    }
}

TEST(CutRotatedRectangle, RefusesNullPointersAndUncountableSides) {
    const test::GreyImage image = test::makeImage(4, 4, 3);
    // Holds just four bytes, far fewer than the last call's output size asks for, so that call has
    // to be refused before it writes.
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(cutRotatedRectangle(selectedKernels(), out, 4, nullptr, 4, 2, 2, 0, 0, 1, 1, 1, 1),
              Outcome::CutFailed);
    EXPECT_EQ(cutRotatedRectangle(selectedKernels(), nullptr, 4, image.pixels.data(), 4, 2, 2, 0, 0,
                                  1, 1, 1, 1),
              Outcome::CutFailed);
    // Float counters stop counting at 2^24: the loop would never end.
    EXPECT_EQ(cutRotatedRectangle(selectedKernels(), out, 4, image.pixels.data(), 4, (1 << 24) + 1,
                                  1, 0, 0, 1, 1, 1 << 24, 0),
              Outcome::CutFailed);
    // Still the starting value, so the refused calls wrote nothing to the first pixel.
    EXPECT_EQ(out[0], 9);
}

}  // namespace
}  // namespace talvik
