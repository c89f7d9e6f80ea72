#include "api/segment_hand.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "api/argument_checks.h"
#include "api/segmentation_context.h"
#include "geometry/cut_rotated_rectangle.h"
#include "geometry/scale_into_work_raster.h"
#include "hand/align_fingers.h"
#include "hand/decide_hand_side.h"
#include "hand/estimate_hand_axis.h"
#include "hand/fit_hand_rectangle.h"
#include "hand/select_fingers.h"
#include "preparation/detection_pipeline.h"

namespace talvik {

// The bound on the cut-out (Talvik_maxCutOutWidth and Talvik_maxCutOutHeight
// in the public header), from how the hand rectangle is built. W and H are
// the input size; sx = W / 1000 and sy = H / 250 the scale values.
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

namespace {

// Every allocation failure of a call has this one code.
constexpr int kAllocationFailed = kWorkRasterAllocationFailed;

// Allocation failures leave the context as the call found it, apart from
// the results of the previous call, which are released first in any case:
// the rectangle and the hand side that a later call without a candidate
// reports are those of the last call that completed.
struct ReportedState {
    OrientedBox handBox;
    int32_t rightHand;
};

int failAllocation(SegmentationContext& context, const ReportedState& saved) {
    releaseResults(context);
    context.fingerCount = 0;
    context.handBox = saved.handBox;
    context.rightHand = saved.rightHand;
    return kAllocationFailed;
}

// True when the byte ranges [a, a + aBytes) and [b, b + bBytes) share a
// byte; compared as addresses, since the two need not belong to one object.
bool overlaps(const uint8_t* a, size_t aBytes, const uint8_t* b, size_t bBytes) {
    const uintptr_t aStart = reinterpret_cast<uintptr_t>(a);
    const uintptr_t bStart = reinterpret_cast<uintptr_t>(b);
    return aStart < bStart + bBytes && bStart < aStart + aBytes;
}

// Where a segmentation puts its cut-out: a new block stored through
// `block`, or the caller's `buffer`; neither when both are null.
struct CutOutTarget {
    uint8_t** block;
    uint8_t* buffer;
};

int segmentHandTo(SegmentationContext& context, const uint8_t* image, int width,
                  int height, CutOutTarget target, int* outWidth, int* outHeight) {
    context.imageWidth = width;
    context.imageHeight = height;
    context.halfImageHeight = height >> 1;
    context.halfImageWidth = width >> 1;

    releaseResults(context);
    const ReportedState saved = {context.handBox, context.rightHand};
    context.fingerBaseLevel = static_cast<double>(height);
    context.fingerCount = 0;
    context.fingerHalfWidth = 0;
    context.fingerSpacing = 0;
    context.phalanxUnit = 0;

    const size_t rasterBytes =
        static_cast<size_t>(kWorkRasterWidth) * kWorkRasterHeight;
    context.workRaster =
        allocationFails(AllocationSite::WorkRaster)
            ? nullptr
            : static_cast<uint8_t*>(std::malloc(rasterBytes));
    if (context.workRaster == nullptr) {
        return failAllocation(context, saved);
    }
    context.workRasterWidth = kWorkRasterWidth;
    context.workRasterHeight = kWorkRasterHeight;
    std::memset(context.workRaster, 0, rasterBytes);

    // An invalid size leaves the raster zero; detection then runs on it.
    (void)scaleIntoWorkRaster(image, width, height, context.workRaster,
                              kWorkRasterWidth, kWorkRasterHeight);

    const int detected = detectFingerCandidates(
        context.workspace, context.workRaster, kWorkRasterWidth,
        kWorkRasterHeight, context.candidates, &context.candidateCount,
        context.fingerGuides, &context.fingerGuideCount, context.gapGuides,
        &context.gapGuideCount, width, height);
    if (detected != 0) {
        return detected;
    }
    if (context.candidateCount <= 0) {
        return 0;
    }

    // The finger records and their segments come from the heap, which
    // reports a failure by an exception.
    try {
        estimateHandAxis(context);
        selectFingers(context);
        decideHandSide(context);
        alignFingers(context);
        fitHandRectangle(context);
    } catch (const std::bad_alloc&) {
        return failAllocation(context, saved);
    }

    if (target.block == nullptr && target.buffer == nullptr) {
        return 0;
    }

    const OrientedBox& box = context.handBox;
    const CornerPoint c0 = {box.corners[0].x, box.corners[0].y};
    const CornerPoint c1 = {box.corners[1].x, box.corners[1].y};
    const CornerPoint c2 = {box.corners[2].x, box.corners[2].y};
    const CornerPoint c3 = {box.corners[3].x, box.corners[3].y};
    int outW = 0;
    int outH = 0;
    const int sized = rectangleOutputSize(c0, c1, c2, c3, &outW, &outH);
    if (sized != 0) {
        return sized;
    }
    // The callers' buffers are sized by the published bound and carry no
    // capacity; a rectangle beyond it is refused rather than copied.
    if (!withinCutOutBound(outW, outH, width, height)) {
        return kBadRectangle;
    }

    // The cut goes straight into the caller's buffer unless that buffer
    // shares memory with the image it reads; then, as for a new block, it
    // goes into a block of its own first.
    const size_t cutBytes = static_cast<size_t>(outW) * static_cast<size_t>(outH);
    const size_t imageBytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    uint8_t* destination = target.buffer;
    uint8_t* block = nullptr;
    if (destination == nullptr || overlaps(destination, cutBytes, image, imageBytes)) {
        block = allocationFails(AllocationSite::CutOut)
                    ? nullptr
                    : static_cast<uint8_t*>(std::malloc(cutBytes));
        if (block == nullptr) {
            return failAllocation(context, saved);
        }
        destination = block;
    }
    if (target.block != nullptr) {
        *target.block = block;
    }
    // rectangleOutputSize accepted the corners, so they are finite and
    // within the int range.
    if (!cutRotatedRectangle(destination, width, image, height, outW, outH,
                             static_cast<int>(c0.x), static_cast<int>(c0.y),
                             static_cast<int>(c3.x), static_cast<int>(c3.y),
                             outW - 1, outH - 1)) {
        std::free(block);
        if (target.block != nullptr) {
            *target.block = nullptr;
        }
        return kCutFailed;
    }
    if (target.buffer != nullptr && destination == block) {
        std::memcpy(target.buffer, block, cutBytes);
        std::free(block);
    }
    if (outWidth != nullptr) {
        *outWidth = outW;
    }
    if (outHeight != nullptr) {
        *outHeight = outH;
    }
    return 0;
}

}  // namespace

int segmentHand(SegmentationContext& context, const uint8_t* image, int width,
                int height, uint8_t** cutOut, int* outWidth, int* outHeight) {
    return segmentHandTo(context, image, width, height, CutOutTarget{cutOut, nullptr},
                         outWidth, outHeight);
}

int segmentHandInto(SegmentationContext& context, const uint8_t* image, int width,
                    int height, uint8_t* buffer, int* outWidth, int* outHeight) {
    return segmentHandTo(context, image, width, height, CutOutTarget{nullptr, buffer},
                         outWidth, outHeight);
}

}  // namespace talvik
