/*
 * Runs one whole segmentation: it resets the context, scales the image into a work raster of fixed
 * size, detects finger candidates and derives the hand from them. The stages pass their findings
 * on through the context, so their order is fixed. On request the hand's rectangle is then cut
 * from the full-size image into a new block. A return of 0 means that no step failed, not that a
 * hand was found.
 */
#include "api/segment_hand.h"

#include <cstdlib>
#include <cstring>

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

int segmentHand(SegmentationContext& context, const uint8_t* image, int width,
                int height, uint8_t** cutOut, int* outWidth, int* outHeight) {
    context.imageWidth = width;
    context.imageHeight = height;
    context.halfImageHeight = height >> 1;
    context.halfImageWidth = width >> 1;

    // Results of the previous call are released before the fields are set again and workRaster
    // gets a new pointer.
    releaseResults(context);
    context.fingerBaseLevel = static_cast<double>(height);
    context.fingerCount = 0;
    context.fingerHalfWidth = 0;
    context.fingerSpacing = 0;
    context.phalanxUnit = 0;

    const size_t rasterBytes =
        static_cast<size_t>(kWorkRasterWidth) * kWorkRasterHeight;
    context.workRaster = static_cast<uint8_t*>(std::malloc(rasterBytes));
    if (context.workRaster == nullptr) {
        return kWorkRasterAllocationFailed;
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
    // Still a success: the caller learns from candidateCount that there is no hand, and *cutOut is
    // left as it was.
    if (context.candidateCount <= 0) {
        return 0;
    }

    estimateHandAxis(context);
    selectFingers(context);
    decideHandSide(context);
    alignFingers(context);
    fitHandRectangle(context);

    // A null cutOut asks for the detection alone; the box and fingers are in the context by now.
    if (cutOut == nullptr) {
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

    // The product is taken as size_t, so it cannot overflow int. The block comes from malloc and
    // passes to the caller, who has to release it with free.
    auto* block = static_cast<uint8_t*>(
        std::malloc(static_cast<size_t>(outW) * static_cast<size_t>(outH)));
    if (block == nullptr) {
        return kWorkRasterAllocationFailed;
    }
    *cutOut = block;
    // rectangleOutputSize accepted the corners, so they are finite and
    // within the int range.
    if (!cutRotatedRectangle(block, width, image, height, outW, outH,
                             static_cast<int>(c0.x), static_cast<int>(c0.y),
                             static_cast<int>(c3.x), static_cast<int>(c3.y),
                             outW - 1, outH - 1)) {
        // The pointer was already handed out, so it is cleared as well; otherwise the caller would
        // hold a freed block.
        std::free(block);
        *cutOut = nullptr;
        return kCutFailed;
    }
    // Both size pointers are optional, and they are written only after the cut has succeeded.
    if (outWidth != nullptr) {
        *outWidth = outW;
    }
    if (outHeight != nullptr) {
        *outHeight = outH;
    }
    return 0;
}

}  // namespace talvik
