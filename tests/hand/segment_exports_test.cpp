// Whole segmentations through the exports, on drawn hands: what a host sees.
#include <gtest/gtest.h>
#include <talvik/talvik.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "pipeline/segmentation_context.h"
#include "support/images.h"

namespace talvik::test {
namespace {

// The geometry of drawHand (a right hand as a print shows it, thumb beside
// the index finger), as fractions of the image size.
constexpr double kPalmLeft = 0.22;
constexpr double kPalmRight = 0.78;
constexpr double kPalmTop = 0.52;
constexpr double kThumbWidth = 0.12;
constexpr double kMiddleTip = 0.08;

struct Point {
    double x;
    double y;
};

struct Segmentation {
    int status = 0;
    int done = 0;
    int handCode = 0;
    int outWidth = 0;
    int outHeight = 0;
    HandCorners corners{};
    std::vector<unsigned char> cutOut;
    int fingerCount = 0;
    std::vector<int> fingerCodes;

    Point bottomRight() const { return {corners.x0, corners.y0}; }
    Point bottomLeft() const { return {corners.x1, corners.y1}; }
    Point topLeft() const { return {corners.x2, corners.y2}; }
    Point topRight() const { return {corners.x3, corners.y3}; }
};

double distance(Point p, Point q) { return std::hypot(p.x - q.x, p.y - q.y); }
Point middle(Point p, Point q) { return {(p.x + q.x) / 2, (p.y + q.y) / 2}; }

class SegmentExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Talvik_initSDK(&handle_), TALVIK_OK);
        ASSERT_NE(handle_, nullptr);
    }
    void TearDown() override { Talvik_closeSDK(&handle_); }

    // outWidth and outHeight start as the caller's sentinel values.
    Segmentation segment(const GreyImage& image, int sentinel = -7) {
        Segmentation result;
        result.outWidth = sentinel;
        result.outHeight = sentinel;
        std::vector<unsigned char> buffer(static_cast<size_t>(image.width) * image.height * 4);
        int zero = 1;
        int zero2 = 1;
        int zero3 = 1;
        result.status = Talvik_segment2(handle_, image.pixels.data(), image.width,
                                        image.height, 0, &result.done, &result.corners,
                                        buffer.data(), &result.outWidth, &result.outHeight,
                                        &result.handCode, &zero, &zero2, &zero3);
        EXPECT_EQ(zero, 0);
        EXPECT_EQ(zero2, 0);
        EXPECT_EQ(zero3, 0);
        if (result.status == TALVIK_OK && result.outWidth > 0 && result.outHeight > 0) {
            buffer.resize(static_cast<size_t>(result.outWidth) * result.outHeight);
            result.cutOut = buffer;
        }
        const auto* context = reinterpret_cast<const SegmentationContext*>(handle_);
        result.fingerCount = context->fingerCount;
        for (int f = 0; f < context->fingerCount; ++f) {
            result.fingerCodes.push_back(context->fingers[f]->fingerCode);
        }
        return result;
    }

    Talvik_Handle handle_ = nullptr;
};

struct Size {
    int width;
    int height;
};

class DrawnHandTest : public SegmentExportsTest,
                      public ::testing::WithParamInterface<Size> {};

TEST_P(DrawnHandTest, ARightHandAndItsMirrorAreFoundWithMirroredRectangles) {
    const Size size = GetParam();
    const double w = size.width;
    const double h = size.height;
    const Segmentation right = segment(drawHand(size.width, size.height, false));
    const Segmentation left = segment(drawHand(size.width, size.height, true));

    for (const Segmentation* s : {&right, &left}) {
        SCOPED_TRACE(s == &right ? "right hand" : "left hand");
        ASSERT_EQ(s->status, TALVIK_OK);
        EXPECT_EQ(s->done, 1);
        EXPECT_EQ(s->fingerCount, 4);
        EXPECT_GT(s->outWidth, 0);
        EXPECT_GT(s->outHeight, 0);
        EXPECT_EQ(s->cutOut.size(), static_cast<size_t>(s->outWidth) * s->outHeight);

        // The rectangle is 10 % wider than the hand with its thumb.
        const double handWidth = (kPalmRight - kPalmLeft + kThumbWidth) * w;
        const double width = distance(s->topLeft(), s->topRight());
        EXPECT_NEAR(width, 1.1 * handWidth, 0.1 * handWidth);
        EXPECT_NEAR(distance(s->bottomLeft(), s->bottomRight()), width, 1e-6 * width);
        // Its top edge crosses the fingers near their bases: less than a
        // phalanx, a third of the middle finger, away from the drawn base.
        const double phalanx = (kPalmTop - kMiddleTip) * h / 3;
        EXPECT_NEAR(middle(s->topLeft(), s->topRight()).y, kPalmTop * h, phalanx);
        // Its bottom edge lies at or below the image's lower border.
        EXPECT_GT(middle(s->bottomLeft(), s->bottomRight()).y, h - 1);
    }
    EXPECT_EQ(right.handCode, TALVIK_HAND_RIGHT);
    EXPECT_EQ(left.handCode, TALVIK_HAND_LEFT);
    EXPECT_EQ(right.fingerCodes, (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(left.fingerCodes, (std::vector<int>{10, 9, 8, 7}));

    // Mirrored, roughly: the column grid of the line search is not
    // symmetric, so the creases, and with them the top edge, may differ.
    const auto centreX = [](const Segmentation& s) {
        return middle(s.topLeft(), s.bottomRight()).x;
    };
    EXPECT_NEAR(centreX(left), w - 1 - centreX(right), 0.02 * w);
    EXPECT_NEAR(distance(left.topLeft(), left.topRight()),
                distance(right.topLeft(), right.topRight()), 0.02 * w);
    EXPECT_NEAR(middle(left.bottomLeft(), left.bottomRight()).y,
                middle(right.bottomLeft(), right.bottomRight()).y, 0.02 * h);
    // Each rectangle leans its top edge toward its thumb side: down to the
    // little finger.
    EXPECT_GT(right.topRight().y, right.topLeft().y);
    EXPECT_LT(left.topRight().y, left.topLeft().y);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DrawnHandTest,
                         ::testing::Values(Size{1200, 1500}, Size{800, 1000}),
                         [](const ::testing::TestParamInfo<Size>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

TEST_F(SegmentExportsTest, TheReturnedCornersExtractTheSameCutOut) {
    const GreyImage image = drawHand(1200, 1500, false);
    const Segmentation s = segment(image);
    ASSERT_EQ(s.status, TALVIK_OK);
    ASSERT_FALSE(s.cutOut.empty());

    std::vector<unsigned char> cut(static_cast<size_t>(image.width) * image.height * 4);
    int cutWidth = 0;
    int cutHeight = 0;
    ASSERT_EQ(Talvik_extract(handle_, image.pixels.data(), image.width, image.height,
                             &s.corners, cut.data(), &cutWidth, &cutHeight),
              TALVIK_OK);
    EXPECT_EQ(cutWidth, s.outWidth);
    EXPECT_EQ(cutHeight, s.outHeight);
    cut.resize(static_cast<size_t>(cutWidth) * cutHeight);
    EXPECT_EQ(cut, s.cutOut);
}

TEST_F(SegmentExportsTest, TwoCallsOnOneContextGiveTheSameResult) {
    const GreyImage image = drawHand(800, 1000, true);
    const Segmentation first = segment(image);
    // A different hand in between must leave nothing behind either.
    segment(drawHand(1200, 1500, false));
    const Segmentation second = segment(image);
    const Segmentation third = segment(image);

    for (const Segmentation* again : {&second, &third}) {
        EXPECT_EQ(again->status, first.status);
        EXPECT_EQ(again->handCode, first.handCode);
        EXPECT_EQ(again->outWidth, first.outWidth);
        EXPECT_EQ(again->outHeight, first.outHeight);
        EXPECT_EQ(std::memcmp(&again->corners, &first.corners, sizeof first.corners), 0);
        EXPECT_EQ(again->cutOut, first.cutOut);
        EXPECT_EQ(again->fingerCodes, first.fingerCodes);
    }
}

TEST_F(SegmentExportsTest, AWhiteImageSucceedsWithoutACutOut) {
    const GreyImage white = makeImage(600, 800, 255);
    const Segmentation fresh = segment(white, 123);
    EXPECT_EQ(fresh.status, TALVIK_OK);
    EXPECT_EQ(fresh.done, 1);
    EXPECT_EQ(fresh.outWidth, 123);
    EXPECT_EQ(fresh.outHeight, 123);
    EXPECT_EQ(fresh.fingerCount, 0);
    // A fresh context reports an all-zero rectangle and a left hand.
    const double* corners = &fresh.corners.x0;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(corners[i], 0) << i;
    }
    EXPECT_EQ(fresh.handCode, TALVIK_HAND_LEFT);

    // After a hand, the corners are those of the last hand found.
    const Segmentation hand = segment(drawHand(800, 1000, false));
    ASSERT_EQ(hand.status, TALVIK_OK);
    const Segmentation after = segment(white, 0);
    EXPECT_EQ(after.status, TALVIK_OK);
    EXPECT_EQ(after.outWidth, 0);
    EXPECT_EQ(after.outHeight, 0);
    EXPECT_EQ(std::memcmp(&after.corners, &hand.corners, sizeof hand.corners), 0);
}

}  // namespace
}  // namespace talvik::test
