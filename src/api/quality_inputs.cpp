/*
 * Flattens what a finished segmentation left in its context into one record for the quality
 * assessment. Counts are limited to the record's capacity before the loops that use them, the
 * geometry is copied next, and the raster figures are measured last from the context's work
 * buffers. The palm measurement reads the corners already stored in the record, so the corner copy
 * has to come before it.
 */
#include "api/quality_inputs.h"

#include "api/hand_corners.h"
#include "hand/finger_record.h"
#include "pipeline/segmentation_context.h"
#include "quality/raster_statistics.h"

namespace talvik {

void gatherQualityInputs(const SegmentationContext& context, int declaredSide,
                         QualityInputs& out) {
    out.imageWidth = context.imageWidth;
    out.imageHeight = context.imageHeight;
    const int count = context.candidateCount < kMaxCandidates ? context.candidateCount
                                                              : kMaxCandidates;
    out.candidateCount = count;
    out.slottedCandidates = 0;
    for (int i = 0; i < count; ++i) {
        // Slot 0 means no slot: candidates with slots 0, 2, 0 and 3 give slottedCandidates 2.
        if (context.candidates[i].fingerSlot != 0) ++out.slottedCandidates;
    }
    out.fingerLineCount = context.fingerGuideCount;
    out.gapLineCount = context.gapGuideCount;
    const int fingers = context.fingerCount < kMaxFingers ? context.fingerCount : kMaxFingers;
    out.fingerCount = fingers;
    for (int f = 0; f < fingers; ++f) {
        const LineSegment& s = context.fingers[f]->track.segment;
        out.fingers[f] = {s.x1, s.y1, s.x2, s.y2, s.length, s.halfWidth};
    }
    out.fingerHalfWidth = context.fingerHalfWidth;
    out.side = context.sideDecision;
    out.rightHand = context.rightHand;
    out.declaredSide = declaredSide;
    // The rectangle is 1.1 times as wide as the hand.
    out.handHalfWidth = context.handAxis.halfWidth / 1.1;
    out.axisMidX = context.handAxis.midX;
    out.axisMidY = context.handAxis.midY;
    const HandCorners c = handCornersOf(context.handBox);
    // Flat x, y pairs in HandCorners order: entries 0 and 1 are box corner 3, entries 4 and 5 box
    // corner 0.
    const double corners[8] = {c.x0, c.y0, c.x1, c.y1, c.x2, c.y2, c.x3, c.y3};
    for (int i = 0; i < 8; ++i) out.corners[i] = corners[i];
    measureRaster(context.workRaster, context.workRasterWidth, context.workspace.byteRaster,
                  out.raster);
    out.palmHandShare = measurePalmMask(context.workspace.byteRaster, context.workspace.scaleX,
                                        context.workspace.scaleY, out.corners);
}

}  // namespace talvik
