// The quality assessment of one segmentation: what it is judged from (plain
// records filled from what the segmentation left behind), the measures taken
// from them, and the verdict (a score, a review flag and the reasons).
//
// Nothing here looks at the full-resolution image again: the inputs are the
// fingers, the candidates, the hand-side evidence, the palm rectangle and a
// few statistics of the fixed-size work raster and hand mask.
#pragma once

#include <cstdint>

#include "hand/hand_records.h"

namespace talvik {

struct QualityFinger {
    double tipX, tipY;    // upper end of the fitted finger axis
    double baseX, baseY;  // lower end
    double length;
    double halfWidth;
};

// Statistics of the work raster (the input stretched to 1000 x 250) and of
// the hand mask the tracing left, on a regular subsample of both.
struct RasterStatistics {
    int32_t low;            // 5th percentile of the grey values
    int32_t median;
    int32_t high;           // 95th percentile
    int32_t borderMedian;   // median of a band along the four borders
    int32_t borderUpper;    // 75th percentile of that band
    double handFraction;    // share of the mask that is hand
    double handGrey;        // mean grey of the hand in the mask
    double backgroundGrey;  // mean grey of the rest
    // Share of hand in the mask along each border (a few rows or columns in
    // from the edge): a hand cut off by the border touches it.
    double handAtTop;
    double handAtBottom;
    double handAtSides;     // the larger of the left and the right border
};

inline constexpr int kQualityMaxFingers = 4;

struct QualityInputs {
    int32_t imageWidth;
    int32_t imageHeight;
    int32_t candidateCount;
    int32_t slottedCandidates;  // candidates on one of the finger lines
    int32_t fingerLineCount;
    int32_t gapLineCount;
    int32_t fingerCount;
    QualityFinger fingers[kQualityMaxFingers];  // left to right in the image
    double fingerHalfWidth;
    HandSideDecision side;  // as the hand-side stage decided
    int32_t rightHand;     // the side the stages after the decision ran with
    int32_t declaredSide;  // -1: none; 0 left, 1 right
    double handHalfWidth;  // of the first hand axis: half the palm width
    double axisMidX;       // middle of the palm rectangle's axis: the palm's centre
    double axisMidY;
    double corners[8];     // palm rectangle, x0 y0 ... x3 y3
    RasterStatistics raster;
    double palmHandShare;  // share of the mask inside the palm rectangle that is hand
};

// Stable identifiers; their texts are qualityReasonId().
enum class QualityReasonCode : int32_t {
    NoHand,           // no finger candidate at all
    NoFinger,         // candidates, but none taken as a finger
    NotHandLike,      // too few hand-like structures
    UnusualFingers,   // the fingers are short and wide for fingers
    LongPalm,         // the palm rectangle is taller than a palm
    FewFingers,       // fewer than four fingers
    SideByPalm,       // side judged from the palm: too few fingers for the bases
    SideByFallback,   // the bases were not decisive; the outer finger lengths decided
    SideSmallMargin,  // the bases decided, narrowly
    IrregularSpacing,
    ImplausibleLengths,
    Tilted,
    OutsideImage,
    SmallHand,
    LowContrast,
    DarkBackground,
    DeclaredHandDisagrees,
    CodesUncertain,   // a hand declared, but fewer than four fingers or a stump among them
};

inline constexpr int kQualityReasonCount = 18;

// The numbers the verdict is judged from; kept in the result so that the
// verdict can be explained and recalibrated.
struct QualityFigures {
    int32_t fingerCount;
    int32_t sideByFingers;   // the side was judged from the finger bases
    int32_t sideByFallback;  // ... by the outer fingers' lengths, the bases not being decisive
    double sideRatio;        // |sum| / margin; 0 when not judged from the bases
    double spacingSpread;    // (widest - narrowest gap) / mean gap of the finger bases
    double spacingWidth;     // mean base gap over the finger width (2 half-widths)
    double narrowestGap;     // narrowest base gap over the finger width
    double lengthMisfit;     // largest deviation of a finger's relative length from the model
    int32_t longestAtEnd;    // 1: four fingers and the longest is an outer one
    double fingerTilt;       // degrees, mean finger direction from upright (signed)
    double fingerTiltSpread; // degrees, largest difference of a finger from that mean
    double outsideFraction;  // share of the palm rectangle outside the image
    double handSize;         // palm rectangle area over the image area
    double palmAspect;       // palm rectangle height over its width
    double contrast;         // background grey minus hand grey in the mask
    double range;            // high - low grey of the work raster
    double handFraction;
    double fingerShape;      // mean finger length over its width
    double unslottedShare;   // candidates on no finger line over all candidates
    double handAtBorder;     // the largest share of hand along one border of the mask
    // The finger bases' mean offset from the palm's centre towards the side
    // used, less the offset the fingers' tilt alone gives bases that far
    // above the centre, in finger half-widths; 0 when the side was not
    // judged from the bases.
    double sideSupport;
    // With four fingers, the shortest one's length relative to the others
    // over what the finger model gives its place (1: as the model); 0 with
    // fewer fingers.
    double shortestFinger;
    // The share of the hand mask's samples inside the palm rectangle that
    // are hand: low when the rectangle lies off the palm, over background.
    double palmHandShare;
};

inline constexpr int kQualityMaxReasons = kQualityReasonCount;

struct QualityAssessment {
    int32_t score;   // 0 (do not trust) to 100
    int32_t review;  // 1: a person should look at the result
    int32_t reasonCount;
    QualityReasonCode reasons[kQualityMaxReasons];  // most serious first
    QualityFigures measures;
};

// The score below which a result needs review whatever its reasons.
inline constexpr int kQualityReviewBelow = 65;

// Judges a segmentation that found a hand (at least one candidate).
void assessQuality(const QualityInputs& inputs, QualityAssessment& out);
// The verdict on a segmentation without a candidate: score 0, review, NoHand.
void assessNoHand(QualityAssessment& out);

// "few-fingers" and so on: the identifier callers can rely on.
const char* qualityReasonId(QualityReasonCode reason);
// One sentence that says what was seen.
const char* qualityReasonMessage(QualityReasonCode reason);
// True for a reason that puts the result up for review on its own.
bool qualityReasonIsSerious(QualityReasonCode reason);

}  // namespace talvik
