#include "hand/fit_hand_rectangle.h"

#include "hand/finger_record.h"
#include "hand/hand_axis_line.h"
#include "hand/oriented_box.h"

namespace talvik {
namespace {

constexpr int kMiddleSegment = 1;
constexpr int kBaseSegment = 2;

// The lower end of the finger's segment at the given position: the middle
// crease (1) or the base crease (2). Every finger that went through the
// alignment has all three segments; one without them counts with the lower
// end of its own segment.
double creaseY(const FingerRecord& finger, int position) {
    if (finger.segmentCount > position) {
        return finger.segments[position]->segment.y2;
    }
    return finger.track.segment.y2;
}

// Drops, from the base upward, the segments whose middle lies below the limit.
void pruneBelow(FingerRecord& finger, double limit) {
    while (finger.segmentCount > 0 &&
           finger.segments[finger.segmentCount - 1]->segment.midY > limit) {
        destroyLastPhalanxSegment(finger);
    }
}

}  // namespace

void fitHandRectangle(const HandInput& input, HandRecords& hand) {
    const int n = hand.fingerCount;
    if (n <= 0) {
        return;
    }
    const double mx = hand.handAxis.midX;
    const double ay1 = hand.handAxis.y1;
    const double ay2 = hand.handAxis.y2;
    const double hw = hand.handAxis.halfWidth;
    const double U = hand.phalanxUnit;
    const bool right = hand.rightHand == 1;

    double maxEnd = 0;
    double minBase = static_cast<double>(input.imageHeight);
    for (int f = 0; f < n; ++f) {
        const FingerRecord& finger = *hand.fingers[f];
        if (finger.track.segment.y2 > maxEnd) {
            maxEnd = finger.track.segment.y2;
        }
        const double base = creaseY(finger, kBaseSegment);
        if (base < minBase) {
            minBase = base;
        }
    }
    // The palm starts where the fingers join it, never below the first axis.
    double top = ay1;
    if (maxEnd < top) {
        top = maxEnd;
    }
    if (minBase < top) {
        top = minBase;
    }

    if (n == 4) {
        const int middle = right ? 1 : 2;
        const int little = right ? 3 : 0;
        const double nb = 0.5 * (creaseY(*hand.fingers[middle - 1], kBaseSegment) +
                                 creaseY(*hand.fingers[middle + 1], kBaseSegment));
        double mb = creaseY(*hand.fingers[middle], kBaseSegment);
        // A middle base crease far below its neighbours' or the palm top is
        // a palm line: its middle crease is the better mark.
        if (mb - nb > 0.5 * U || mb - ay1 > 0.5 * U) {
            mb = creaseY(*hand.fingers[middle], kMiddleSegment);
        }
        if (mb < top) {
            top = mb;
        }
        for (int f = 0; f < n; ++f) {
            pruneBelow(*hand.fingers[f],
                       f == little ? top + 1.5 * U : top + 0.5 * U);
        }
    } else {
        for (int f = 0; f < n; ++f) {
            pruneBelow(*hand.fingers[f], top + U);
        }
    }

    const double bottom = ay2 + 0.05 * (ay2 - top);
    double cx;
    if (n < 3) {
        cx = right ? mx + 0.1 * hw : mx - 0.1 * hw;
    } else {
        // Lean the rectangle toward the finger bases, but only so far.
        const double low = right ? mx + 0.1 * hw : mx - 0.3 * hw;
        const double high = right ? mx + 0.3 * hw : mx - 0.1 * hw;
        cx = hand.meanFingerLine.x2;
        if (cx < low) {
            cx = low;
        }
        if (cx > high) {
            cx = high;
        }
    }
    buildHandAxisLine(cx, top, 2 * mx - cx, bottom, 1.1 * hw, hand.handAxis);
    boxAboutSegment(hand.handAxis, hand.handBox);
}

}  // namespace talvik
