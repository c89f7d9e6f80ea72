/*
 * Brings the finger tracks of one hand into line with each other, then takes shared measures from
 * them. The order matters: bases are pulled up first, so that mean length and spacing come from
 * the corrected tracks, and the spacing caps the shared half width before that widens the fingers.
 * Each finger's phalanges are fitted once its expected length and width are set.
 */
#include "hand/align_fingers.h"

#include "hand/finger_length_model.h"
#include "hand/finger_record.h"
#include "hand/fit_phalanges.h"

namespace talvik {
namespace {

// The x at which the finger's line reaches height y.
double lineXAt(const LineSegment& s, double y) {
    // A level line has no single x for a given y, and a is the divisor below, so the midpoint
    // stands in.
    if (s.a == 0) {
        return s.midX;
    }
    return -(s.b * y + s.c) / s.a;
}

// Moves the finger's lower end up to Y2 along its own line; when the whole
// finger lies below Y2 it is moved up to span Y1 to Y2.
void pullFingerUp(FingerRecord& finger, double Y1, double Y2) {
    // A copy, because refitTrack rewrites the track these values come from.
    const LineSegment s = finger.track.segment;
    const double lowerX = lineXAt(s, Y2);
    double upperX = s.x1;
    double upperY = s.y1;
    if (!(Y2 > s.y1)) {
        upperX = lineXAt(s, Y1);
        upperY = Y1;
    }
    refitTrack(upperX, upperY, lowerX, Y2, s.halfWidth, finger.track);
}

// A traced long finger often runs on into the palm: its lower end is pulled
// up to the level of the other long fingers.
void alignLongFingerBases(HandRecords& hand) {
    // The long fingers are 0 to 2 on a right hand and 1 to 3 on a left; the little finger is left
    // out.
    const int first = hand.rightHand == 1 ? 0 : 1;
    const int last = first + 2;
    for (int i = first; i <= last; ++i) {
        FingerRecord& finger = *hand.fingers[i];
        const LineSegment& s = finger.track.segment;
        if (!(s.y2 > hand.fingerBaseLevel)) {
            continue;
        }
        double sumY1 = 0;
        double sumY2 = 0;
        for (int j = first; j <= last; ++j) {
            if (j != i) {
                sumY1 += hand.fingers[j]->track.segment.y1;
                sumY2 += hand.fingers[j]->track.segment.y2;
            }
        }
        const double Y1 = 0.5 * sumY1;
        const double Y2 = 0.5 * sumY2;
        // Pulls only if the neighbours' mean end lies above this finger's middle: with midY 250, a
        // mean of 210 pulls and 260 does not. A finger pulled earlier in the loop counts with its
        // new ends.
        if (!(Y2 < s.midY)) {
            continue;
        }
        pullFingerUp(finger, Y1, Y2);
    }

    const LineSegment& firstSegment = hand.fingers[first]->track.segment;
    const LineSegment& lastSegment = hand.fingers[last]->track.segment;
    FingerRecord& middle = *hand.fingers[(first + last) / 2];
    const double middleY2 = middle.track.segment.y2;
    // Unlike the loop, this has no midpoint test: ends at 200, 230 and 210 pull the middle finger
    // up to 205.
    if (firstSegment.y2 < middleY2 && lastSegment.y2 < middleY2) {
        const double Y1 = 0.5 * (firstSegment.y1 + lastSegment.y1);
        const double Y2 = 0.5 * (firstSegment.y2 + lastSegment.y2);
        pullFingerUp(middle, Y1, Y2);
    }
}

}  // namespace

void alignFingers(HandRecords& hand) {
    const int n = hand.fingerCount;
    if (n <= 0) {
        return;
    }
    if (n == 4) {
        alignLongFingerBases(hand);
    }

    double sumLength = 0;
    for (int f = 0; f < n; ++f) {
        sumLength += hand.fingers[f]->track.segment.length;
    }
    // The unit is only raised here: a mean length of 300 gives 99, which replaces 90 but not 110.
    const double g = 0.33 * (sumLength / n);
    if (g > hand.phalanxUnit) {
        hand.phalanxUnit = g;
    }

    if (n > 1) {
        double sumSpacing = 0;
        for (int k = 1; k < n; ++k) {
            // The differences telescope to (last x2 - first x2) / (n - 1): 100, 160 and 250 give
            // 75. This needs the fingers listed from left to right.
            sumSpacing += hand.fingers[k]->track.segment.x2 -
                          hand.fingers[k - 1]->track.segment.x2;
        }
        hand.fingerSpacing = sumSpacing / (n - 1);
        // Neighbouring fingers cannot overlap.
        if (0.5 * hand.fingerSpacing < hand.fingerHalfWidth) {
            hand.fingerHalfWidth = 0.5 * hand.fingerSpacing;
        }
    }

    const FingerLengthModel& model = fingerLengthModel();
    const double* weights = hand.rightHand == 1
                                ? model.fingerLengthWeightsRight
                                : model.fingerLengthWeightsLeft;
    for (int k = 0; k < n; ++k) {
        FingerRecord& finger = *hand.fingers[k];
        // The weights have four entries, so fingerCount must not exceed 4.
        finger.expectedLength = hand.phalanxUnit * weights[k];
        LineSegment& s = finger.track.segment;
        const double widened = 1.1 * s.halfWidth;
        s.halfWidth = hand.fingerHalfWidth > widened ? hand.fingerHalfWidth
                                                        : widened;
        fitPhalanges(finger, model);
    }

    double sumX1 = 0;
    double sumY1 = 0;
    double sumX2 = 0;
    double sumY2 = 0;
    for (int f = 0; f < n; ++f) {
        const LineSegment& s = hand.fingers[f]->track.segment;
        sumX1 += s.x1;
        sumY1 += s.y1;
        sumX2 += s.x2;
        sumY2 += s.y2;
    }
    buildLineSegment(sumX1 / n, sumY1 / n, sumX2 / n, sumY2 / n,
                     hand.fingerHalfWidth, hand.meanFingerLine);
}

}  // namespace talvik
