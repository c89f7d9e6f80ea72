// The driver: one segmentation from the input image to the hand rectangle,
// and the cut-out of that rectangle as a step of its own.
#pragma once

#include <cstdint>

#include "core/outcome.h"
#include "hand/decide_hand_side.h"

namespace talvik {

struct SegmentationContext;

// Runs every stage on the image: scaling into the work raster, detection,
// and, when the detection leaves a candidate, the hand analysis. The
// context then holds the candidates, the hand rectangle (handBox), the hand
// side and the fingers. Ok also when no hand is found; NoMemory when the
// work raster or a finger record finds no room, which leaves the rectangle
// and the side of the last call that completed.
// declaredSide (0 left, 1 right, or kNoDeclaredSide) is the hand-side
// stage's: with a side declared, every stage after the decision runs with it.
Outcome runSegmentation(SegmentationContext& context, const uint8_t* image, int width,
                        int height, int declaredSide = kNoDeclaredSide);

// True when the last runSegmentation found a candidate, so that the hand
// rectangle is its own and not that of an earlier image.
bool handFound(const SegmentationContext& context);

// Where a cut-out goes: a new block stored through `block` (the caller frees
// it), or the caller's `buffer`, which must hold the bound of the public
// header for the image's size.
struct CutOutTarget {
    uint8_t** block;
    uint8_t* buffer;
};

// The size the cut-out of the last runSegmentation's hand rectangle has, by
// the checks deliverCutOut makes before it cuts: BadRectangle for corners
// that give no cut-out or one beyond the published bound. For a caller that
// needs the rectangle without the cut-out.
Outcome cutOutSize(const SegmentationContext& context, int width, int height, int* outWidth,
                   int* outHeight);

// Cuts the hand rectangle of the last runSegmentation out of the same image
// into the target; outWidth and outHeight (where non-null) are set only when
// a cut-out was written. Nothing is written when no hand was found (Ok). A
// buffer that overlaps the image is written only after the cut is complete.
// BadRectangle for a rectangle beyond the bound, NoMemory when the block
// finds no room (the context then reports the last completed call's
// rectangle and side), CutFailed when the cut refuses.
Outcome deliverCutOut(SegmentationContext& context, const uint8_t* image, int width,
                      int height, CutOutTarget target, int* outWidth, int* outHeight);

// runSegmentation followed, when cutOut is non-null, by deliverCutOut into a
// new block stored through it.
Outcome segmentHand(SegmentationContext& context, const uint8_t* image, int width,
                    int height, uint8_t** cutOut, int* outWidth, int* outHeight);

// runSegmentation followed by deliverCutOut into the caller's buffer.
Outcome segmentHandInto(SegmentationContext& context, const uint8_t* image, int width,
                        int height, uint8_t* buffer, int* outWidth, int* outHeight);

}  // namespace talvik
