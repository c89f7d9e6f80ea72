// What the hand stages work on: the detection's candidates and the input
// size (HandInput), and the records they build from them (HandRecords).
#pragma once

#include <cstdint>

#include "core/line_segment.h"
#include "hand/finger_record.h"
#include "hand/oriented_box.h"

namespace talvik {

inline constexpr int kMaxCandidates = 1000;
inline constexpr int kMaxFingers = 4;

// The input image's size and the final candidates of the detection, in
// input pixels. The finger selection marks the candidates it takes.
struct HandInput {
    int32_t imageWidth;
    int32_t imageHeight;
    TrackRecord* candidates;
    int32_t candidateCount;  // at most kMaxCandidates are read
};

// How the hand-side stage decided, kept for the quality assessment: from
// the finger bases (three or four fingers) or the palm candidates, whether
// the bases' sum fell short of its margin so that the outer fingers'
// lengths decided, and the side the evidence points to, which a declared
// side may override.
struct HandSideDecision {
    int32_t byFingers;
    int32_t byFallback;
    double sum;     // the bases' signed sum about the axis; for the palm, the
                    // width-weighted centre minus the length-weighted one
    double margin;  // 1.1 finger half-widths: the sum at which it is decisive
    int32_t rightHand;
};

// The hand analysis's results. The fingers are heap records owned by whoever
// holds these records (the segmentation context frees them before the next
// image).
struct HandRecords {
    OrientedBox handBox;
    LineSegment handAxis;
    int32_t rightHand;
    HandSideDecision sideDecision;
    int32_t fingerCount;
    FingerRecord* fingers[kMaxFingers];
    LineSegment meanFingerLine;
    double fingerBaseLevel;
    double fingerHalfWidth;
    double fingerSpacing;
    double phalanxUnit;
};

}  // namespace talvik
