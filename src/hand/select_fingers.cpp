/*
 * Turns the detection's candidates into at most four finger records and measures the hand from
 * them. A first pass keeps the best-scoring candidate of each slot; a second drops picks that are
 * too wide against their common average and makes records of the rest. Base level and half-width
 * are measured before the phalanx unit, whose distance window is built from the half-width.
 * Sorting comes last, so the measurements see the fingers in slot order.
 */
#include "hand/select_fingers.h"

#include <cmath>

#include "hand/finger_record.h"

namespace talvik {
namespace {

constexpr int kSlotCount = 4;

// The candidate index of the best finger per slot, -1 where none qualifies.
void pickBestPerSlot(const HandInput& input,
                     int bestIndex[kSlotCount]) {
    // For a 2000 x 2500 input a candidate needs a length above 90, a half-width below 250 and a
    // midY below 1250.
    const double minLength =
        0.02 * static_cast<double>(input.imageWidth + input.imageHeight);
    const double maxHalfWidth = 0.125 * input.imageWidth;
    const double H2 = static_cast<double>(input.imageHeight >> 1);
    double bestScore[kSlotCount];
    for (int k = 0; k < kSlotCount; ++k) {
        bestScore[k] = 0;
        bestIndex[k] = -1;
    }
    const int count = input.candidateCount < kMaxCandidates
                          ? input.candidateCount
                          : kMaxCandidates;
    for (int i = 0; i < count; ++i) {
        const TrackRecord& candidate = input.candidates[i];
        const int slot = candidate.fingerSlot;
        if (slot < 1 || slot > kSlotCount) {
            continue;
        }
        const LineSegment& s = candidate.segment;
        // Each test is a negated comparison, so a NaN fails it and the candidate is skipped. |b| <
        // |a| keeps lines that run more down than across.
        if (!(s.midY < H2) || !(s.length > minLength) ||
            !(s.halfWidth < maxHalfWidth) || !(std::fabs(s.b) < std::fabs(s.a)) ||
            !(std::fabs(s.y1 - s.y2) > 5)) {
            continue;
        }
        // Longer candidates and those nearer the fingertip side score higher.
        const double score = s.length * (1 + (H2 - s.midY) / H2);
        // With H2 = 1250, length 400 at midY 250 scores 400 * 1.8 = 720 and beats length 500 at
        // midY 1000 with 500 * 1.2 = 600. A tie keeps the earlier candidate.
        if (score > bestScore[slot - 1]) {
            bestScore[slot - 1] = score;
            bestIndex[slot - 1] = i;
        }
    }
}

// Needs at least one finger, since the sum is divided by the count; selectFingers returns earlier
// when there is none.
void measureBaseLevelAndHalfWidth(const HandInput& input, HandRecords& hand) {
    const int n = hand.fingerCount;
    double sumY2 = 0;
    double maxV = 0;
    double minV = static_cast<double>(input.imageHeight);
    for (int f = 0; f < n; ++f) {
        const LineSegment& s = hand.fingers[f]->track.segment;
        sumY2 += s.y2;
        if (s.halfWidth > maxV) {
            maxV = s.halfWidth;
        }
        if (s.halfWidth < minV) {
            minV = s.halfWidth;
        }
    }
    hand.fingerBaseLevel = sumY2 / n;
    // A finger that starts below the level is mostly palm; its middle is the
    // better guess. Later fingers see the level as changed.
    for (int f = 0; f < n; ++f) {
        const LineSegment& s = hand.fingers[f]->track.segment;
        if (s.y1 > hand.fingerBaseLevel) {
            hand.fingerBaseLevel = s.midY;
        }
    }
    const double cap = 0.25 * hand.handAxis.halfWidth;
    if (cap < minV) {
        minV = cap;
    }
    if (cap < maxV) {
        maxV = cap;
    }
    if (maxV == 0) {
        // No width to blend: every finger is a line, or the hand has no width.
        hand.fingerHalfWidth = 0;
        return;
    }
    // r is at most 0.5, reached when both widths are equal. For maxV 40 and minV 20 it is 0.25,
    // and the result is 30 + 5 = 35.
    const double r = 0.5 * minV / maxV;
    hand.fingerHalfWidth = maxV * (1 - r) + minV * r;
}

void measurePhalanxUnit(HandRecords& hand) {
    hand.phalanxUnit = 0;
    const double hw = hand.fingerHalfWidth;
    if (!(hw > 0)) {
        return;
    }
    const double low = 2 * hw;
    const double high = 4 * hw;
    double sum = 0;
    long count = 0;
    for (int f = 0; f < hand.fingerCount; ++f) {
        const TrackRecord& track = hand.fingers[f]->track;
        const int points = track.pointCount < kTrackPointCapacity
                               ? track.pointCount
                               : kTrackPointCapacity;
        const double length = track.segment.length;
        const double dy = track.segment.dy;
        for (int i = 0; i < points; ++i) {
            for (int k = i + 1; k < points; ++k) {
                // The distance along the finger for this vertical distance.
                const double d =
                    (track.points[k].y - track.points[i].y) * length / dy;
                // With hw = 30 the window is 60 to 120: neighbouring points 80 and 110 apart
                // count, their outer pair at 190 does not, and the unit becomes 0.9 * 95 = 85.5.
                if (low < d && d < high) {
                    sum += d;
                    ++count;
                }
            }
        }
    }
    hand.phalanxUnit =
        count > 0 ? 0.9 * sum / static_cast<double>(count) : 3 * hw;
}

// Stable: equal midX keep their order.
void sortFingersLeftToRight(HandRecords& hand) {
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (int f = 0; f + 1 < hand.fingerCount; ++f) {
            // The comparison must stay strict: exchanging equal neighbours would set the flag on
            // every pass and the loop would not end.
            if (hand.fingers[f]->track.segment.midX >
                hand.fingers[f + 1]->track.segment.midX) {
                FingerRecord* held = hand.fingers[f];
                hand.fingers[f] = hand.fingers[f + 1];
                hand.fingers[f + 1] = held;
                exchanged = true;
            }
        }
    }
}

}  // namespace

void selectFingers(const HandInput& input, HandRecords& hand) {
    int bestIndex[kSlotCount];
    pickBestPerSlot(input, bestIndex);

    int filled = 0;
    double sumHalfWidth = 0;
    for (int k = 0; k < kSlotCount; ++k) {
        if (bestIndex[k] >= 0) {
            sumHalfWidth += input.candidates[bestIndex[k]].segment.halfWidth;
            ++filled;
        }
    }
    // A pick twice as wide as the average is a palm piece, not a finger.
    const double T = filled > 0 ? 2 * sumHalfWidth / filled
                                : 0.2 * input.imageWidth;
    for (int k = 0; k < kSlotCount; ++k) {
        if (bestIndex[k] < 0) {
            continue;
        }
        TrackRecord& candidate = input.candidates[bestIndex[k]];
        // Half-widths 20, 22, 18 and 100 average 40, so T is 80 and the last pick is dropped.
        if (!(T > candidate.segment.halfWidth) ||
            hand.fingerCount >= kMaxFingers) {
            continue;
        }
        // Appends at fingerCount, which the caller must have set to 0. The count rises only once
        // the record exists, so an exception here leaves it covering finished records.
        hand.fingers[hand.fingerCount] = createFingerRecord(candidate);
        ++hand.fingerCount;
        // A zero length marks the candidate as taken for the palm sums.
        candidate.segment.length = 0;
    }

    hand.fingerBaseLevel = 0;
    hand.fingerHalfWidth = 0;
    hand.phalanxUnit = 0;
    if (hand.fingerCount == 0) {
        return;
    }
    measureBaseLevelAndHalfWidth(input, hand);
    measurePhalanxUnit(hand);
    sortFingersLeftToRight(hand);
}

}  // namespace talvik
