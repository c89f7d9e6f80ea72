#include "pipeline/segment_hand.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/allocation_failures.h"
#include "geometry/cut_rotated_rectangle.h"
#include "geometry/scale_into_work_raster.h"
#include "hand/align_fingers.h"
#include "hand/decide_hand_side.h"
#include "hand/estimate_hand_axis.h"
#include "hand/fit_hand_rectangle.h"
#include "hand/select_fingers.h"
#include "pipeline/argument_checks.h"
#include "pipeline/detection_pipeline.h"
#include "pipeline/kernel_selection.h"
#include "pipeline/segmentation_context.h"

namespace talvik {
namespace {

// Allocation failures leave the context as the call found it, apart from
// the results of the previous call, which are released first in any case:
// the rectangle and the hand side that a later call without a candidate
// reports are those of the last call that completed.
Outcome failAllocation(SegmentationContext& context) {
    releaseResults(context);
    context.fingerCount = 0;
    context.handBox = context.lastCompleted.handBox;
    context.rightHand = context.lastCompleted.rightHand;
    return Outcome::NoMemory;
}

// True when the byte ranges [a, a + aBytes) and [b, b + bBytes) share a
// byte; compared as addresses, since the two need not belong to one object.
bool overlaps(const uint8_t* a, size_t aBytes, const uint8_t* b, size_t bBytes) {
    const uintptr_t aStart = reinterpret_cast<uintptr_t>(a);
    const uintptr_t bStart = reinterpret_cast<uintptr_t>(b);
    return aStart < bStart + bBytes && bStart < aStart + aBytes;
}

}  // namespace

Outcome runSegmentation(SegmentationContext& context, const uint8_t* image, int width,
                        int height, int declaredSide) {
    context.imageWidth = width;
    context.imageHeight = height;
    context.halfImageHeight = height >> 1;
    context.halfImageWidth = width >> 1;

    releaseResults(context);
    context.lastCompleted = {context.handBox, context.rightHand};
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
        return failAllocation(context);
    }
    context.workRasterWidth = kWorkRasterWidth;
    context.workRasterHeight = kWorkRasterHeight;
    std::memset(context.workRaster, 0, rasterBytes);

    // Every stage of the call, the cut-out included, runs at the level
    // selected when it starts.
    const KernelTable& kernels = selectedKernels();
    context.kernels = &kernels;
    useKernels(context.workspace, kernels);

    // An invalid size leaves the raster zero; detection then runs on it.
    (void)scaleIntoWorkRaster(kernels, image, width, height, context.workRaster,
                              kWorkRasterWidth, kWorkRasterHeight);

    detectFingerCandidates(context.workspace, context.workRaster, kWorkRasterWidth,
                           kWorkRasterHeight, context.candidates, &context.candidateCount,
                           context.fingerGuides, &context.fingerGuideCount,
                           context.gapGuides, &context.gapGuideCount, width, height);
    if (!handFound(context)) {
        return Outcome::Ok;
    }

    // The finger records and their segments come from the heap, which
    // reports a failure by an exception.
    const HandInput input = handInputOf(context);
    HandRecords& hand = context;
    try {
        estimateHandAxis(input, hand);
        selectFingers(input, hand);
        decideHandSide(input, hand, declaredSide);
        alignFingers(hand);
        fitHandRectangle(input, hand);
    } catch (const std::bad_alloc&) {
        return failAllocation(context);
    }
    return Outcome::Ok;
}

bool handFound(const SegmentationContext& context) { return context.candidateCount > 0; }

Outcome cutOutSize(const SegmentationContext& context, int width, int height, int* outWidth,
                   int* outHeight) {
    const OrientedBox& box = context.handBox;
    const CornerPoint c0 = {box.corners[0].x, box.corners[0].y};
    const CornerPoint c1 = {box.corners[1].x, box.corners[1].y};
    const CornerPoint c2 = {box.corners[2].x, box.corners[2].y};
    const CornerPoint c3 = {box.corners[3].x, box.corners[3].y};
    const Outcome sized = rectangleOutputSize(c0, c1, c2, c3, outWidth, outHeight);
    if (sized != Outcome::Ok) {
        return sized;
    }
    // The callers' buffers are sized by the published bound and carry no
    // capacity; a rectangle beyond it is refused rather than copied. The
    // derivation of the bound is given beside its test
    // (tests/reliability/output_bound_test.cpp).
    if (!withinCutOutBound(*outWidth, *outHeight, width, height)) {
        return Outcome::BadRectangle;
    }
    return Outcome::Ok;
}

Outcome deliverCutOut(SegmentationContext& context, const uint8_t* image, int width,
                      int height, CutOutTarget target, int* outWidth, int* outHeight) {
    if (!handFound(context)) {
        return Outcome::Ok;
    }
    int outW = 0;
    int outH = 0;
    const Outcome sized = cutOutSize(context, width, height, &outW, &outH);
    if (sized != Outcome::Ok) {
        return sized;
    }
    const OrientedBox& box = context.handBox;
    const CornerPoint c0 = {box.corners[0].x, box.corners[0].y};
    const CornerPoint c3 = {box.corners[3].x, box.corners[3].y};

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
            return failAllocation(context);
        }
        destination = block;
    }
    if (target.block != nullptr) {
        *target.block = block;
    }
    // rectangleOutputSize accepted the corners, so they are finite and
    // within the int range.
    const Outcome cut = cutRotatedRectangle(
        *context.kernels, destination, width, image, height, outW, outH,
        static_cast<int>(c0.x), static_cast<int>(c0.y), static_cast<int>(c3.x),
        static_cast<int>(c3.y), outW - 1, outH - 1);
    if (cut != Outcome::Ok) {
        std::free(block);
        if (target.block != nullptr) {
            *target.block = nullptr;
        }
        return cut;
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
    return Outcome::Ok;
}

Outcome segmentHand(SegmentationContext& context, const uint8_t* image, int width,
                    int height, uint8_t** cutOut, int* outWidth, int* outHeight) {
    const Outcome run = runSegmentation(context, image, width, height);
    if (run != Outcome::Ok || cutOut == nullptr) {
        return run;
    }
    return deliverCutOut(context, image, width, height, CutOutTarget{cutOut, nullptr},
                         outWidth, outHeight);
}

Outcome segmentHandInto(SegmentationContext& context, const uint8_t* image, int width,
                        int height, uint8_t* buffer, int* outWidth, int* outHeight) {
    const Outcome run = runSegmentation(context, image, width, height);
    if (run != Outcome::Ok || buffer == nullptr) {
        return run;
    }
    return deliverCutOut(context, image, width, height, CutOutTarget{nullptr, buffer},
                         outWidth, outHeight);
}

}  // namespace talvik
