/*
 * Estimates an upright hand axis from the line candidates. Each candidate in the middle band is
 * matched against those sharing its rows, and the winner widens the palm extent if its middle lies
 * in the lower half of the image. The lowest end among the winners closes the axis, and that
 * winner supplies the other measures when no palm was found. Earlier winners shape the weighting
 * of later ones, so candidate order affects the result.
 */
#include "hand/estimate_hand_axis.h"

#include <cmath>

#include "hand/hand_axis_line.h"
#include "hand/oriented_box.h"

namespace talvik {
namespace {

// Strict on every side: identical ranges and ranges that only touch do not
// count, so two candidates covering the same rows never displace each other.
bool yRangesOverlap(const LineSegment& j, const LineSegment& s) {
    return (j.y1 < s.y1 && s.y1 < j.y2) || (j.y1 < s.y2 && s.y2 < j.y2) ||
           (s.y1 < j.y1 && j.y1 < s.y2) || (s.y1 < j.y2 && j.y2 < s.y2);
}

double bandScore(const LineSegment& segment) {
    return (segment.rightX - segment.leftX) * segment.halfWidth;
}

}  // namespace

void estimateHandAxis(const HandInput& input, HandRecords& hand) {
    const double W = static_cast<double>(input.imageWidth);
    const double H = static_cast<double>(input.imageHeight);
    const double W8 = static_cast<double>(input.imageWidth >> 3);
    const double H2 = static_cast<double>(input.imageHeight >> 1);
    const double bandRight = W - W8;
    const int count = input.candidateCount < kMaxCandidates
                          ? input.candidateCount
                          : kMaxCandidates;
    const auto inBand = [&](const LineSegment& segment) {
        return W8 < segment.midX && segment.midX < bandRight;
    };

    // Starts inside out so that the first palm winner sets both sides; palmLeft == W and palmTop
    // == H also serve as marks for no palm yet.
    double palmLeft = W;
    double palmRight = 0;
    double palmTop = H;
    double lowestBottom = 0;
    double lowestTop = H2;
    double lowestLeft = W8;
    double lowestRight = bandRight;
    double centre = 0;

    for (int i = 0; i < count; ++i) {
        if (!inBand(input.candidates[i].segment)) {
            continue;
        }
        const double ci = (palmLeft + palmRight) * 0.5;
        const bool weighted = palmLeft != W;
        const LineSegment* winner = &input.candidates[i].segment;
        for (int j = 0; j < count; ++j) {
            const LineSegment& other = input.candidates[j].segment;
            // Overlap is tested against the current winner, not candidate i, so the win can pass
            // along a chain of candidates.
            if (j == i || !inBand(other) || !yRangesOverlap(other, *winner)) {
                continue;
            }
            double scoreS = bandScore(*winner);
            double scoreJ = bandScore(other);
            // Once a palm extent exists, candidates far from its centre
            // count for less.
            if (weighted) {
                // For W 400 and centre 200, a midX of 300 scales the score by 300, one at the
                // centre by 400.
                scoreS = scoreS * (W - std::fabs(winner->midX - ci));
                scoreJ = scoreJ * (W - std::fabs(other.midX - ci));
            }
            // A rival must score more than twice as much: 70 beats 30, 60 does not. A zero score
            // gives way at once, which also avoids dividing by it.
            if (scoreS == 0 || scoreJ / scoreS > 2) {
                winner = &other;
            }
        }
        if (winner->midY > H2) {
            if (winner->leftX < palmLeft) {
                palmLeft = winner->leftX;
            }
            if (winner->rightX > palmRight) {
                palmRight = winner->rightX;
            }
            if (winner->y1 < palmTop) {
                palmTop = winner->y1;
            }
        }
        if (winner->y2 > lowestBottom) {
            lowestBottom = winner->y2;
            lowestTop = winner->y1;
            lowestLeft = winner->leftX;
            lowestRight = winner->rightX;
        }
        // The centre of the extent before this winner widened it.
        centre = ci;
    }

    double axisX;
    double top;
    double halfWidth;
    if (palmTop != H) {
        axisX = centre;
        top = palmTop;
        halfWidth = std::fabs(palmRight - palmLeft) * 0.5;
    } else {
        // With no candidate in the band, the starting values put this at W / 2.
        axisX = (lowestLeft + lowestRight) * 0.5;
        top = lowestTop;
        halfWidth = std::fabs(lowestRight - lowestLeft) * 0.5;
    }
    buildHandAxisLine(axisX, top, axisX, lowestBottom, halfWidth,
                      hand.handAxis);
    boxAboutSegment(hand.handAxis, hand.handBox);
}

}  // namespace talvik
