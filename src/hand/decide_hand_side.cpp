#include "hand/decide_hand_side.h"

#include <cmath>

#include "api/segmentation_context.h"
#include "hand/finger_record.h"

namespace talvik {
namespace {

// The finger bases of a right hand lean to the right of the hand axis.
int sideFromFingers(const SegmentationContext& context) {
    const double mx = context.handAxis.midX;
    const int n = context.fingerCount;
    double s = 0;
    for (int f = 0; f < n; ++f) {
        s += context.fingers[f]->track.segment.x2 - mx;
    }
    if (1.1 * context.fingerHalfWidth > std::fabs(s)) {
        // Not decisive: the outer finger that is short and starts low (the
        // little finger) tells the side; on a tie the last finger does.
        const LineSegment& first = context.fingers[0]->track.segment;
        const LineSegment& last = context.fingers[n - 1]->track.segment;
        const double vFirst = first.length - first.y1;
        const double vLast = last.length - last.y1;
        s = vLast > vFirst ? first.x2 - mx : last.x2 - mx;
    }
    return s > 0 ? 1 : 0;
}

// The palm of a right hand is wider on its right, thumb side: its
// width-weighted centre lies right of its length-weighted one.
int sideFromPalm(const SegmentationContext& context) {
    const double H2 = static_cast<double>(context.halfImageHeight);
    const int count = context.candidateCount < kMaxCandidates
                          ? context.candidateCount
                          : kMaxCandidates;
    double sumL = 0;
    double sumLX = 0;
    double sumVL = 0;
    double sumVLX = 0;
    for (int i = 0; i < count; ++i) {
        const LineSegment& s = context.candidates[i].segment;
        if (!(s.midY > H2)) {
            continue;
        }
        const double l = s.length;
        const double v = s.halfWidth;
        const double x = s.midX;
        sumL += l;
        sumLX += l * x;
        sumVL += v * l;
        sumVLX += v * l * x;
    }
    if (sumL > 0 && sumVL > 0) {
        return sumVLX / sumVL - sumLX / sumL > 0 ? 1 : 0;
    }
    return 0;
}

}  // namespace

void decideHandSide(SegmentationContext& context) {
    context.rightHand =
        context.fingerCount >= 3 ? sideFromFingers(context) : sideFromPalm(context);
    // Finger position codes: right index to little 2..5, left 7..10; the
    // list runs from the left of the image.
    for (int f = 0; f < context.fingerCount; ++f) {
        context.fingers[f]->fingerCode =
            context.rightHand == 1 ? f + 2 : 10 - f;
    }
}

}  // namespace talvik
