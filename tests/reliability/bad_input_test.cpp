// Bad input through the five exports, as tables: every row states the
// status it must get and what must stay untouched. The buffers are sized
// exactly, so that the sanitizer build sees every write out of bounds.
#include <gtest/gtest.h>
#include <talvik/talvik.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "reliability/reliability_support.h"

namespace talvik::test {
namespace {

// Gives each test a context of its own, so what one test leaves in the context cannot reach
// another. Tests that only concern creating and closing handles use a plain TEST instead.
class Exports : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Talvik_initSDK(&handle_), TALVIK_OK);
        // The status alone is not enough: Talvik_initSDK also returns TALVIK_OK when the context
        // got no memory, and then leaves the handle null. Without this check, the tests would run
        // on a null handle and see TALVIK_BAD_ARGUMENT for the wrong reason.
        ASSERT_NE(handle_, nullptr);
    }
    // GoogleTest runs this even when SetUp failed. The handle may then still be null, which
    // Talvik_closeSDK accepts.
    void TearDown() override { Talvik_closeSDK(&handle_); }

    Talvik_Handle handle_ = nullptr;
};

// Which required pointer of Talvik_segment is null.
enum class NullArgument { Handle, Image, DoneFlag, Corners, OutImage, OutWidth, OutHeight, ZeroOut };

// One pointer is null per round and all other arguments are valid, so the status can only come
// from the check of that pointer.
TEST_F(Exports, EveryRequiredPointerOfTheSegmentCallsIsChecked) {
    const GreyImage hand = drawHand(300, 375, false);
    const NullArgument rows[] = {NullArgument::Handle,   NullArgument::Image,
                                 NullArgument::DoneFlag, NullArgument::Corners,
                                 NullArgument::OutImage, NullArgument::OutWidth,
                                 NullArgument::OutHeight, NullArgument::ZeroOut};
    for (const NullArgument row : rows) {
        // The trace shows the position in the enum, counted from 0: a failure under 3 is the round
        // with null corners.
        SCOPED_TRACE(static_cast<int>(row));
        // Both segment calls go through the same rows. The second one has three more outputs,
        // which may be null and therefore have no row here.
        for (const bool second : {false, true}) {
            Outcome out;
            out.buffer.assign(Talvik_maxCutOutBytes(hand.width, hand.height), kUntouchedByte);
            // Generic in the pointer type, so that one helper serves the int, corner and byte
            // outputs. The handle and the image are chosen separately below, once for both calls.
            const auto pick = [row](NullArgument which, auto* pointer) {
                return row == which ? nullptr : pointer;
            };
            Talvik_Handle handle = row == NullArgument::Handle ? nullptr : handle_;
            const uint8_t* image = row == NullArgument::Image ? nullptr : hand.pixels.data();
            if (second) {
                out.status = Talvik_segment2(
                    handle, image, hand.width, hand.height, 0,
                    pick(NullArgument::DoneFlag, &out.done), pick(NullArgument::Corners, &out.corners),
                    pick(NullArgument::OutImage, out.buffer.data()),
                    pick(NullArgument::OutWidth, &out.outWidth),
                    pick(NullArgument::OutHeight, &out.outHeight), &out.handCode,
                    pick(NullArgument::ZeroOut, &out.zero), &out.zero2, &out.zero3);
            } else {
                out.status = Talvik_segment(
                    handle, image, hand.width, hand.height, 0,
                    pick(NullArgument::DoneFlag, &out.done), pick(NullArgument::Corners, &out.corners),
                    pick(NullArgument::OutImage, out.buffer.data()),
                    pick(NullArgument::OutWidth, &out.outWidth),
                    pick(NullArgument::OutHeight, &out.outHeight),
                    pick(NullArgument::ZeroOut, &out.zero));
            }
            EXPECT_EQ(out.status, TALVIK_BAD_ARGUMENT);
            // A refused argument leaves the done flag as the caller set it. This differs from a
            // call that starts and then fails with TALVIK_FAILED, which sets the flag to 0.
            EXPECT_EQ(out.done, kUntouchedInt);
            EXPECT_EQ(out.zero, kUntouchedInt);
            EXPECT_EQ(out.handCode, kUntouchedInt);
            EXPECT_EQ(out.outWidth, kUntouchedInt);
            EXPECT_EQ(out.outHeight, kUntouchedInt);
            EXPECT_TRUE(sameBits(out.corners, untouchedCorners()));
            EXPECT_TRUE(out.tailUntouched());
            // The optional zeros are cleared whatever the checks found.
            EXPECT_EQ(out.zero2, second ? 0 : kUntouchedInt);
            // The first segment call never receives zero2 and zero3, so in its rounds they must
            // keep their starting value. The same split applies to zero2 above.
            EXPECT_EQ(out.zero3, second ? 0 : kUntouchedInt);
        }
    }
}

TEST_F(Exports, OptionalPointersOfTheSecondSegmentCallMayBeNull) {
    const GreyImage hand = drawHand(300, 375, false);
    const Outcome full = segmentInto(handle_, hand);
    ASSERT_EQ(full.status, TALVIK_OK);
    // Without a hand there would be no cut-out and no sizes, and the comparisons below would prove
    // nothing about the call with null pointers.
    ASSERT_TRUE(full.handFound());
    Outcome bare;
    bare.buffer.assign(full.buffer.size(), kUntouchedByte);
    // The three null arguments are the hand code and the second and third zero. Everything else is
    // passed as in the full call, so the results must agree down to the corner bits and the
    // cut-out bytes.
    bare.status = Talvik_segment2(handle_, hand.pixels.data(), hand.width, hand.height, 0,
                                  &bare.done, &bare.corners, bare.buffer.data(), &bare.outWidth,
                                  &bare.outHeight, nullptr, &bare.zero, nullptr, nullptr);
    EXPECT_EQ(bare.status, TALVIK_OK);
    EXPECT_EQ(bare.outWidth, full.outWidth);
    EXPECT_EQ(bare.outHeight, full.outHeight);
    EXPECT_TRUE(sameBits(bare.corners, full.corners));
    EXPECT_EQ(bare.cutOut(), full.cutOut());
}

TEST_F(Exports, EveryRequiredPointerOfExtractIsChecked) {
    const GreyImage image = patternImage(40, 30, [](int x, int y) { return x * 5 + y; });
    // A true rectangle inside the 40 x 30 image: the top edge is (25, 5) and the left edge (-3,
    // 15), whose product is -75 + 75 = 0. By the size formula further down it would give 27 x 16 =
    // 432 bytes, well within the 4096 of the buffer, so only the null pointer can cause a refusal.
    const HandCorners corners = {30, 25, 5, 20, 8, 5, 33, 10};
    // The row number selects the null argument: 0 the handle, 1 the image, 2 the corners, 3 the
    // buffer, 4 the width and 5 the height. A new required pointer needs a new number and a higher
    // loop limit.
    for (int row = 0; row < 6; ++row) {
        SCOPED_TRACE(row);
        std::vector<uint8_t> buffer(4096, kUntouchedByte);
        int outW = kUntouchedInt;
        int outH = kUntouchedInt;
        const int status = Talvik_extract(row == 0 ? nullptr : handle_,
                                          row == 1 ? nullptr : image.pixels.data(), image.width,
                                          image.height, row == 2 ? nullptr : &corners,
                                          row == 3 ? nullptr : buffer.data(),
                                          row == 4 ? nullptr : &outW, row == 5 ? nullptr : &outH);
        EXPECT_EQ(status, TALVIK_BAD_ARGUMENT);
        EXPECT_EQ(outW, kUntouchedInt);
        EXPECT_EQ(outH, kUntouchedInt);
        EXPECT_EQ(buffer, std::vector<uint8_t>(4096, kUntouchedByte));
    }
}

TEST(ContextLifetime, NullHandlesAreRefusedOrIgnored) {
    EXPECT_EQ(Talvik_initSDK(nullptr), TALVIK_BAD_ARGUMENT);
    // There is no result to compare here: the test passes this step when the call returns at all.
    Talvik_closeSDK(nullptr);
    Talvik_Handle none = nullptr;
    Talvik_closeSDK(&none);
    EXPECT_EQ(none, nullptr);
    // Closing clears the caller's handle, so closing it again does nothing.
    Talvik_Handle handle = nullptr;
    ASSERT_EQ(Talvik_initSDK(&handle), TALVIK_OK);
    Talvik_closeSDK(&handle);
    EXPECT_EQ(handle, nullptr);
    Talvik_closeSDK(&handle);
    EXPECT_EQ(handle, nullptr);
}

// The shape limit, and the narrowest image of the largest height.
constexpr int kLimit = TALVIK_MAX_ASPECT_RATIO;
// Division rounded up, since the height may be at most the width times the limit. With a limit of
// 10, for instance, 32767 rows would need 3277 columns, because 3276 * 10 = 32760 falls short. The
// size tests use this width as accepted and one column less as refused.
constexpr int kNarrowestFullHeight = (TALVIK_MAX_DIMENSION + kLimit - 1) / kLimit;

struct SizeRow {
    const char* what;
    int width;
    int height;
    int status;  // of both segment calls and of Talvik_extract
};

// Sizes are refused before anything is read or written: the image passed is
// much smaller than the sizes claim, so a call that read it would be caught.
TEST_F(Exports, SizesOutsideTheAcceptedRangeTouchNothing) {
    // Only tall images have a shape limit; 32767 x 1 is accepted further down. The rows just over
    // a limit have an accepted neighbour in imageRows, such as 100 x 100 * kLimit, so together
    // they pin the exact border. INT_MAX times INT_MAX does not fit an int and INT_MIN has no
    // positive counterpart, so the range must be checked before any arithmetic on the sizes.
    const SizeRow rows[] = {
        {"zero width", 0, 100, TALVIK_BAD_ARGUMENT},
        {"zero height", 100, 0, TALVIK_BAD_ARGUMENT},
        {"negative width", -1, 100, TALVIK_BAD_ARGUMENT},
        {"negative height", 100, -1, TALVIK_BAD_ARGUMENT},
        {"width above the maximum", 32768, 1, TALVIK_BAD_ARGUMENT},
        {"height above the maximum", 1, 32768, TALVIK_BAD_ARGUMENT},
        {"INT_MAX wide", INT_MAX, 1, TALVIK_BAD_ARGUMENT},
        {"INT_MAX high", 1, INT_MAX, TALVIK_BAD_ARGUMENT},
        {"INT_MAX both", INT_MAX, INT_MAX, TALVIK_BAD_ARGUMENT},
        {"INT_MIN both", INT_MIN, INT_MIN, TALVIK_BAD_ARGUMENT},
        {"one row beyond the shape limit", 1, kLimit + 1, TALVIK_BAD_ARGUMENT},
        {"just over the shape limit", 100, 100 * kLimit + 1, TALVIK_BAD_ARGUMENT},
        {"too narrow for the largest height", kNarrowestFullHeight - 1, 32767, TALVIK_BAD_ARGUMENT},
        {"2 x 32767", 2, 32767, TALVIK_BAD_ARGUMENT},
    };
    // Sixteen bytes are far fewer than most of the positive sizes claim. The output buffer is just
    // as small, so a write by the claimed size would also leave its block.
    const std::vector<uint8_t> tiny(16, 200);
    for (const SizeRow& row : rows) {
        SCOPED_TRACE(row.what);
        Outcome out;
        out.buffer.assign(16, kUntouchedByte);
        out.status = Talvik_segment2(handle_, tiny.data(), row.width, row.height, 0, &out.done,
                                     &out.corners, out.buffer.data(), &out.outWidth,
                                     &out.outHeight, &out.handCode, &out.zero, &out.zero2,
                                     &out.zero3);
        EXPECT_EQ(out.status, row.status);
        EXPECT_EQ(out.done, kUntouchedInt);
        EXPECT_EQ(out.zero, kUntouchedInt);
        EXPECT_EQ(out.handCode, kUntouchedInt);
        EXPECT_EQ(out.outWidth, kUntouchedInt);
        EXPECT_EQ(out.outHeight, kUntouchedInt);
        EXPECT_TRUE(sameBits(out.corners, untouchedCorners()));
        EXPECT_TRUE(out.tailUntouched());

        // Finite corners that the size formula further down turns into 4 x 3 = 12 bytes, which
        // would fit the buffer. Refused corners give TALVIK_FAILED, so TALVIK_BAD_ARGUMENT shows
        // that the image size was what stopped the call.
        const HandCorners corners = {3, 3, 0, 2, 1, 0, 4, 1};
        int outW = kUntouchedInt;
        int outH = kUntouchedInt;
        // Reuses the buffer of the segment call. That call was just seen to leave it alone, so a
        // change found afterwards comes from this one.
        EXPECT_EQ(Talvik_extract(handle_, tiny.data(), row.width, row.height, &corners,
                                 out.buffer.data(), &outW, &outH),
                  row.status);
        EXPECT_EQ(outW, kUntouchedInt);
        EXPECT_TRUE(out.tailUntouched());
    }
}

struct ImageRow {
    const char* what;
    GreyImage image;
    int status;
    // Either makes no claim about finding a hand and leaves only the general checks. It suits
    // patterns where the result is not the point of the row.
    enum Expect { NoHand, WithHand, Either } hand;
    // 0: the bound. The widest images get a small buffer where nothing may
    // be copied, since their bound allows for a steep lean (a third of a
    // gigabyte at 32767 columns).
    size_t bufferBytes = 0;
};

// Images of every accepted extreme shape and of patterns that stress the
// tracing: the span queue (fine checkerboards), the candidate list (many
// separate dots), the point lists (stripes across long runs).
std::vector<ImageRow> imageRows() {
    std::vector<ImageRow> rows;
    const auto add = [&rows](const char* what, GreyImage image, int status, ImageRow::Expect hand,
                             size_t bufferBytes = 0) {
        // The image is taken by value and moved on, so that large ones, such as 3000 x 3750
        // pixels, are not copied again on their way into the row.
        rows.push_back({what, std::move(image), status, hand, bufferBytes});
    };
    add("1 x 1", makeImage(1, 1, 0), TALVIK_OK, ImageRow::Either);
    add("2 x 2", makeImage(2, 2, 0), TALVIK_OK, ImageRow::Either);
    add("1 x limit, the tallest of width 1", makeImage(1, kLimit, 0), TALVIK_OK, ImageRow::Either);
    // The accepted neighbour of the refused row with 100 * kLimit + 1 rows.
    add("100 x 100 limit", makeImage(100, 100 * kLimit, 0), TALVIK_OK, ImageRow::Either);
    add("2 x 1", makeImage(2, 1, 0), TALVIK_OK, ImageRow::Either);
    add("32767 x 1, white", makeImage(32767, 1, 255), TALVIK_OK, ImageRow::NoHand, 1);
    add("32767 x 2, white", makeImage(32767, 2, 255), TALVIK_OK, ImageRow::NoHand, 1);
    add("4000 x 1", noiseImage(4000, 1, 1), TALVIK_OK, ImageRow::Either);
    add("4000 x 2", noiseImage(4000, 2, 2), TALVIK_OK, ImageRow::Either);
    // The accepted neighbour of the refused row that is one column narrower.
    add("the narrowest at the largest height", noiseImage(kNarrowestFullHeight, 32767, 3),
        TALVIK_OK, ImageRow::Either);
    add("all 0", makeImage(1000, 250, 0), TALVIK_OK, ImageRow::Either);
    add("all 255", makeImage(1000, 250, 255), TALVIK_OK, ImageRow::NoHand);
    add("all 255, large", makeImage(3000, 3750, 255), TALVIK_OK, ImageRow::NoHand);
    add("noise", noiseImage(1000, 250, 4), TALVIK_OK, ImageRow::Either);
    add("noise, upscaled", noiseImage(300, 400, 5), TALVIK_OK, ImageRow::Either);
    add("noise, downscaled", noiseImage(2500, 2000, 6), TALVIK_OK, ImageRow::Either);
    // Dark pixels touch each other only at their corners, and each dark run in a row is one pixel
    // long: 500 runs in each of 250 rows make 125000 in all.
    add("1-pixel checkerboard", patternImage(1000, 250, [](int x, int y) { return (x + y) % 2 ? 0 : 255; }),
        TALVIK_OK, ImageRow::Either);
    add("2-pixel checkerboard", patternImage(1000, 250, [](int x, int y) { return (x / 2 + y / 2) % 2 ? 0 : 255; }),
        TALVIK_OK, ImageRow::Either);
    add("1-pixel checkerboard, upscaled", patternImage(500, 125, [](int x, int y) { return (x + y) % 2 ? 0 : 255; }),
        TALVIK_OK, ImageRow::Either);
    add("vertical 1-pixel stripes", patternImage(1000, 250, [](int x, int) { return x % 2 ? 0 : 255; }),
        TALVIK_OK, ImageRow::Either);
    add("vertical 3-pixel stripes", patternImage(1000, 250, [](int x, int) { return x / 3 % 2 ? 20 : 240; }),
        TALVIK_OK, ImageRow::Either);
    add("horizontal 1-pixel stripes", patternImage(1000, 250, [](int, int y) { return y % 2 ? 0 : 255; }),
        TALVIK_OK, ImageRow::Either);
    // The pattern moves two columns to the left with each row: dark at columns 4 to 7 in row 0 and
    // at 2 to 5 in row 1. Neighbouring rows overlap by two columns, so a stripe stays connected.
    add("diagonal stripes", patternImage(1000, 250, [](int x, int y) { return (x + 2 * y) / 4 % 2 ? 0 : 255; }),
        TALVIK_OK, ImageRow::Either);
    // Two white pixels separate the dots in both directions, so no two touch, even diagonally.
    // That makes 334 * 84 = 28056 separate dark regions.
    add("isolated dark dots", patternImage(1000, 250, [](int x, int y) { return x % 3 == 0 && y % 3 == 0 ? 0 : 255; }),
        TALVIK_OK, ImageRow::Either);
    // One pixel wide and four high, except in the last line of dashes, which the bottom edge cuts
    // to two: 250 * 32 = 8000 regions.
    add("short dark dashes", patternImage(1000, 250, [](int x, int y) { return x % 4 == 0 && y % 8 < 4 ? 0 : 255; }),
        TALVIK_OK, ImageRow::Either);
    // Fifty dark teeth, 8 columns wide with gaps of 12, are joined by the dark rows from 201 down,
    // so they form a single region with a long outline.
    add("comb of fingers", patternImage(1000, 250, [](int x, int y) { return y > 200 || x % 20 < 8 ? 30 : 230; }),
        TALVIK_OK, ImageRow::Either);
    add("dark blobs", blobImage(800, 1000, 7, 60), TALVIK_OK, ImageRow::Either);
    add("drawn hand", drawHand(300, 375, false), TALVIK_OK, ImageRow::WithHand);
    add("drawn left hand", drawHand(300, 375, true), TALVIK_OK, ImageRow::WithHand);
    // The lambda owns the drawn hand, which is therefore drawn once and not again for each pixel.
    add("drawn hand, negative", patternImage(300, 375, [hand = drawHand(300, 375, false)](int x, int y) {
            return 255 - hand.at(x, y);
        }), TALVIK_OK, ImageRow::Either);
    return rows;
}

TEST_F(Exports, ImagesOfEveryShapeAndPatternSegmentWithinTheirBuffers) {
    // All rows share the fixture's context. A blank image reports the last rectangle and hand side
    // of its context, so its corners here can depend on the rows before it.
    for (const ImageRow& row : imageRows()) {
        SCOPED_TRACE(row.what);
        Outcome out = segmentInto(handle_, row.image, row.bufferBytes);
        ASSERT_EQ(out.status, row.status);
        // The flag says that the call ran to its end, not that it found a hand: images without one
        // get 1 as well.
        EXPECT_EQ(out.done, 1);
        EXPECT_EQ(out.zero, 0);
        EXPECT_EQ(out.zero2, 0);
        EXPECT_EQ(out.zero3, 0);
        // Holds without a hand too, as the code then comes from the context.
        EXPECT_TRUE(out.handCode == TALVIK_HAND_LEFT || out.handCode == TALVIK_HAND_RIGHT);
        EXPECT_TRUE(out.tailUntouched());
        if (row.hand == ImageRow::NoHand) {
            EXPECT_FALSE(out.handFound());
        }
        if (row.hand == ImageRow::WithHand) {
            EXPECT_TRUE(out.handFound());
        }
        if (out.handFound()) {
            EXPECT_GE(out.outWidth, 1);
            EXPECT_GE(out.outHeight, 1);
            EXPECT_LE(out.outWidth, Talvik_maxCutOutWidth(row.image.width, row.image.height));
            EXPECT_LE(out.outHeight, Talvik_maxCutOutHeight(row.image.width, row.image.height));
            // Walks x0, y0 to x3, y3 as one array. This relies on HandCorners being eight doubles
            // in a row with x0 first, so a changed layout needs a changed loop.
            const double* values = &out.corners.x0;
            for (int i = 0; i < 8; ++i) {
                EXPECT_TRUE(std::isfinite(values[i])) << i;
            }
        } else {
            // A successful call without a hand does not write the sizes, so a caller must give
            // them a value beforehand if it reads them afterwards.
            EXPECT_EQ(out.outWidth, kUntouchedInt);
            EXPECT_EQ(out.outHeight, kUntouchedInt);
        }
        // The same call again on the same context gives the same bytes.
        const Outcome again = segmentInto(handle_, row.image, row.bufferBytes);
        // Also covers images without a hand: the first call must leave the context in a state from
        // which the second reports the same corners and hand code.
        EXPECT_TRUE(sameOutcome(out, again));
    }
}

// The size the header promises for caller-given corners; 0 when a side is
// not a finite length of at least 1 (the call refuses those).
int formulaSide(double dx, double dy) {
    // The 1 is added to the signed difference, so direction matters. The tilted rectangle's top
    // edge (17.89, 8.94) gives the root of 18.89² + 9.94², about 21.35, and with the half 21. Its
    // left edge (-4.47, 8.94) gives the root of 3.47² + 9.94², about 10.53, and with the half 11.
    const double length = std::sqrt((dx + 1) * (dx + 1) + (dy + 1) * (dy + 1)) + 0.5;
    // Written as a negated range because comparisons with NaN are false, so NaN ends here as well.
    // Differences near 1e300 overflow to infinity when squared and fail the upper limit, which
    // also keeps the cast below within int.
    if (!(length >= 1 && length < 1e9)) {
        return 0;
    }
    // The cast cuts off the fraction; with the half added above, this rounds to the nearest whole
    // number.
    return static_cast<int>(length);
}

struct CornerRow {
    const char* what;
    HandCorners corners;
    int status;
    bool allWhite;  // every pixel of an accepted cut-out lies outside the image
};

TEST_F(Exports, ExtractRefusesCornersThatAreNoRectangleAndSizesTheRestByTheFormula) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The values stay between 0 and 199. No pixel is 255, so a cut-out that is white throughout
    // cannot have been read from the image.
    const GreyImage image = patternImage(64, 48, [](int x, int y) { return (x * 3 + y * 7) % 200; });
    // A rectangle of 21 x 11 turned by atan(1/2): top-left (20, 10), along
    // the top (2, 1) per unit, down the left side (-1, 2).
    const HandCorners tilted = {20 + 20 * 0.8944 - 10 * 0.4472, 10 + 20 * 0.4472 + 10 * 0.8944,
                                20 - 10 * 0.4472, 10 + 10 * 0.8944,
                                20, 10,
                                20 + 20 * 0.8944, 10 + 20 * 0.4472};
    // A positive size from the formula does not make corners acceptable: the collinear ones give
    // 24 x 13 and the equal ones 1 x 1, yet both are refused, as is the axis-aligned rectangle. In
    // the last row the top edge is (-1, -1), so both terms become 0 and the width is 0.
    const CornerRow rows[] = {
        {"a tilted rectangle", tilted, TALVIK_OK, false},
        {"one coordinate not a number", {tilted.x0, tilted.y0, nan, tilted.y1, tilted.x2, tilted.y2, tilted.x3, tilted.y3}, TALVIK_FAILED, false},
        {"all not a number", {nan, nan, nan, nan, nan, nan, nan, nan}, TALVIK_FAILED, false},
        {"an infinite corner", {inf, tilted.y0, tilted.x1, tilted.y1, tilted.x2, tilted.y2, tilted.x3, tilted.y3}, TALVIK_FAILED, false},
        {"all infinite", {inf, -inf, -inf, inf, -inf, -inf, inf, -inf}, TALVIK_FAILED, false},
        {"huge corners", {1e300, 1e300, -1e300, 1e300, -1e300, -1e300, 1e300, -1e300}, TALVIK_FAILED, false},
        {"beyond the int range", {3e9 + 1, 3e9 + 2, 1, 3e9 + 1, 0, 1, 3e9, 0}, TALVIK_FAILED, false},
        {"a side over 2^24 pixels", {2e7 + 1, 1e4 + 2, 1, 1e4 + 1, 0, 1, 2e7, 1}, TALVIK_FAILED, false},
        {"all corners equal", {5, 5, 5, 5, 5, 5, 5, 5}, TALVIK_FAILED, false},
        {"collinear corners", {30, 15, 10, 5, 0, 0, 20, 10}, TALVIK_FAILED, false},
        {"axis-aligned", {40, 30, 10, 30, 10, 10, 40, 10}, TALVIK_FAILED, false},
        {"mirrored: top and left edges exchanged", {tilted.x0, tilted.y0, tilted.x3, tilted.y3, tilted.x2, tilted.y2, tilted.x1, tilted.y1}, TALVIK_OK, false},
        {"partly outside", {tilted.x0 + 40, tilted.y0 + 30, tilted.x1 + 40, tilted.y1 + 30, tilted.x2 + 40, tilted.y2 + 30, tilted.x3 + 40, tilted.y3 + 30}, TALVIK_OK, false},
        {"wholly outside", {tilted.x0 - 500, tilted.y0 + 900, tilted.x1 - 500, tilted.y1 + 900, tilted.x2 - 500, tilted.y2 + 900, tilted.x3 - 500, tilted.y3 + 900}, TALVIK_OK, true},
        {"wholly outside, far", {tilted.x0 - 2e6, tilted.y0 - 2e6, tilted.x1 - 2e6, tilted.y1 - 2e6, tilted.x2 - 2e6, tilted.y2 - 2e6, tilted.x3 - 2e6, tilted.y3 - 2e6}, TALVIK_OK, true},
        {"a side rounding below one pixel", {14, 4, 15, 5, 10, 10, 9, 9}, TALVIK_FAILED, false},
    };
    for (const CornerRow& row : rows) {
        SCOPED_TRACE(row.what);
        const HandCorners& c = row.corners;
        // Corner 2 starts both edges: the top one runs to corner 3, the left one to corner 1.
        // Corner 0 does not enter the sizes. In the mirrored row corners 1 and 3 change places, so
        // 21 x 11 becomes 11 x 21.
        const int expectedW = formulaSide(c.x3 - c.x2, c.y3 - c.y2);
        const int expectedH = formulaSide(c.x1 - c.x2, c.y1 - c.y2);
        // Exactly the promised size, so that the sanitizer sees any overrun;
        // one byte when nothing is promised.
        const size_t promised = static_cast<size_t>(expectedW) * static_cast<size_t>(expectedH);
        // The cap of 2^26 bytes concerns the row with a side over 2^24, whose formula size is
        // 20000001 x 10001, about 2 * 10^11 bytes. It gets one byte, which is enough because the
        // call must refuse it without writing.
        std::vector<uint8_t> buffer(promised > 0 && promised < (1u << 26) ? promised : 1,
                                    kUntouchedByte);
        const std::vector<uint8_t> before = buffer;
        int outW = kUntouchedInt;
        int outH = kUntouchedInt;
        const int status = Talvik_extract(handle_, image.pixels.data(), image.width, image.height,
                                          &c, buffer.data(), &outW, &outH);
        // Stops the test on a wrong status, because the checks below are chosen by it and would
        // only add misleading failures.
        ASSERT_EQ(status, row.status);
        if (status == TALVIK_OK) {
            EXPECT_EQ(outW, expectedW);
            EXPECT_EQ(outH, expectedH);
            if (row.allWhite) {
                EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 255));
            }
        } else {
            EXPECT_EQ(outW, kUntouchedInt);
            EXPECT_EQ(outH, kUntouchedInt);
            EXPECT_EQ(buffer, before);
        }
    }
}

// Corners that a segmentation returned, handed back to Talvik_extract with
// the same image, give the same cut-out.
TEST_F(Exports, SegmentationCornersExtractTheSameCutOut) {
    for (const bool mirrored : {false, true}) {
        // Drawn both ways round, so that the corners of left and right hands are both tried.
        const GreyImage hand = drawHand(400, 500, mirrored);
        const Outcome out = segmentInto(handle_, hand);
        ASSERT_TRUE(out.handFound());
        // Sized from what the segmentation reported, with nothing to spare, so an extraction that
        // came out larger would write past the end.
        std::vector<uint8_t> buffer(static_cast<size_t>(out.outWidth) * out.outHeight);
        int outW = 0;
        int outH = 0;
        ASSERT_EQ(Talvik_extract(handle_, hand.pixels.data(), hand.width, hand.height,
                                 &out.corners, buffer.data(), &outW, &outH),
                  TALVIK_OK);
        EXPECT_EQ(outW, out.outWidth);
        EXPECT_EQ(outH, out.outHeight);
        // Equality to the byte needs the corners passed on exactly as returned; rounding them in
        // between could change size or pixels.
        EXPECT_EQ(buffer, out.cutOut());
    }
}

// A caller that passes one int for both sizes gets the cut-out copied with
// the size the library computed, not with what the aliasing left behind.
TEST_F(Exports, OneIntForBothSizesNeverOverrunsTheBuffer) {
    const GreyImage hand = drawHand(200, 600, false);
    const Outcome reference = segmentInto(handle_, hand);
    ASSERT_TRUE(reference.handFound());
    // With equal sides the test could not tell which of the two sizes was used, so the drawing
    // must give a cut-out that is not square.
    ASSERT_NE(reference.outWidth, reference.outHeight);
    std::vector<uint8_t> buffer(Talvik_maxCutOutBytes(hand.width, hand.height), kUntouchedByte);
    int done = 0;
    int zero = 1;
    int size = 0;
    HandCorners corners;
    // Both size pointers lead to the same int. If a cut-out were 30 x 50, reading the sizes back
    // through them would give 50 * 50 = 2500 bytes instead of 1500.
    ASSERT_EQ(Talvik_segment(handle_, hand.pixels.data(), hand.width, hand.height, 0, &done,
                             &corners, buffer.data(), &size, &size, &zero),
              TALVIK_OK);
    // The height is what remains, so it is written after the width. Swapping the two writes in the
    // library would fail here.
    EXPECT_EQ(size, reference.outHeight);
    const std::vector<uint8_t> expected = reference.cutOut();
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
    // The bytes after the cut-out show whether too much was copied. The assertion ends at the
    // first changed byte, which avoids a message for each one that follows.
    for (size_t i = expected.size(); i < buffer.size(); ++i) {
        ASSERT_EQ(buffer[i], kUntouchedByte) << i;
    }
}

}  // namespace
}  // namespace talvik::test
