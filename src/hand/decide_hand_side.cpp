#include "hand/decide_hand_side.h"

#include <cmath>

#include "hand/finger_record.h"

namespace talvik {
namespace {

// The finger bases of a right hand lean to the right of the hand axis.
HandSideDecision sideFromFingers(const HandRecords& hand) {
    const double mx = hand.handAxis.midX;
    const int n = hand.fingerCount;
    double s = 0;
    for (int f = 0; f < n; ++f) {
        s += hand.fingers[f]->track.segment.x2 - mx;
    }
    HandSideDecision decision = {1, 0, s, 1.1 * hand.fingerHalfWidth, 0};
    if (decision.margin > std::fabs(s)) {
        decision.byFallback = 1;
        // Not decisive: the outer finger that is short and starts low (the
        // little finger) tells the side; on a tie the last finger does.
        const LineSegment& first = hand.fingers[0]->track.segment;
        const LineSegment& last = hand.fingers[n - 1]->track.segment;
        const double vFirst = first.length - first.y1;
        const double vLast = last.length - last.y1;
        s = vLast > vFirst ? first.x2 - mx : last.x2 - mx;
    }
    decision.rightHand = s > 0 ? 1 : 0;
    return decision;
}

// The palm of a right hand is wider on its right, thumb side: its
// width-weighted centre lies right of its length-weighted one.
HandSideDecision sideFromPalm(const HandInput& input) {
    const double H2 = static_cast<double>(input.imageHeight >> 1);
    const int count = input.candidateCount < kMaxCandidates
                          ? input.candidateCount
                          : kMaxCandidates;
    double sumL = 0;
    double sumLX = 0;
    double sumVL = 0;
    double sumVLX = 0;
    for (int i = 0; i < count; ++i) {
        const LineSegment& s = input.candidates[i].segment;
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
    HandSideDecision decision = {0, 0, 0, 0, 0};
    if (sumL > 0 && sumVL > 0) {
        decision.sum = sumVLX / sumVL - sumLX / sumL;
        decision.rightHand = decision.sum > 0 ? 1 : 0;
    }
    return decision;
}

}  // namespace

void decideHandSide(const HandInput& input, HandRecords& hand, int declaredSide) {
    hand.sideDecision = hand.fingerCount >= 3 ? sideFromFingers(hand) : sideFromPalm(input);
    hand.rightHand = declaredSide == 0 || declaredSide == 1 ? declaredSide
                                                            : hand.sideDecision.rightHand;
    // Finger position codes: right index to little 2..5, left 7..10; the
    // list runs from the left of the image.
    for (int f = 0; f < hand.fingerCount; ++f) {
        hand.fingers[f]->fingerCode =
            hand.rightHand == 1 ? f + 2 : 10 - f;
    }
}

}  // namespace talvik
