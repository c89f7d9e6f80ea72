#include <cmath>

#include "quality/grey_statistics.h"
#include "quality/quality_record.h"

namespace talvik {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Relative finger lengths of the finger-length model, left to right in the
// image, for a right hand (index to little); a left hand shows them the
// other way round.
constexpr double kRightLengths[4] = {6.5, 7.5, 7.0, 5.6};

struct ReasonInfo {
    const char* id;
    const char* message;
    bool serious;
    int penalty;  // taken off the score of 100
};

// In the order of QualityReasonCode. The penalties and limits below were fitted
// on labelled synthetic sets (scripts/quality_calibration.py).
constexpr ReasonInfo kReasons[kQualityReasonCount] = {
    {"no-hand", "No finger candidate was found: the image shows no hand the detection could use.",
     true, 100},
    {"no-finger", "Candidates were found but none of them looks like a finger.", true, 100},
    {"not-hand-like",
     "Too few hand-like structures: what was found looks more like noise, text or blobs than a hand.",
     true, 60},
    {"few-fingers", "Fewer than four fingers were found.", false, 30},
    {"side-by-palm",
     "The hand side was judged from the palm, since too few fingers were found to judge it from them.",
     true, 40},
    {"side-by-fallback",
     "The finger bases did not tell the hand side; the lengths of the outer fingers decided it.",
     false, 35},
    {"side-small-margin", "The finger bases told the hand side only by a small margin.", false, 20},
    {"irregular-spacing", "The fingers are irregularly spaced.", false, 25},
    {"implausible-lengths", "The finger lengths do not fit a hand of the side decided.", false, 25},
    {"tilted", "The hand or its fingers are tilted far from upright.", false, 30},
    {"outside-image",
     "The palm rectangle reaches well outside the image: the palm was not fully captured.", false,
     30},
    {"small-hand", "The hand is small in the image.", false, 20},
    {"low-contrast", "The image has low contrast between the hand and the background.", false, 20},
    {"dark-background",
     "The background is dark: the image looks like a bright hand on a dark background.", true, 60},
    {"declared-hand-disagrees", "The fingers point to the other hand than the one declared.", true,
     50},
};

// Limits of the reasons.
constexpr double kSmallSideRatio = 2.0;      // |sum| below twice the margin
constexpr double kSpacingSpread = 0.6;       // widest minus narrowest gap over the mean gap
constexpr double kSpacingWidthLow = 0.9;     // mean gap over a finger's width
constexpr double kSpacingWidthHigh = 3.0;
constexpr double kLengthMisfit = 0.22;       // relative length off the model
constexpr double kTiltMean = 20.0;           // degrees
constexpr double kTiltSpread = 25.0;         // degrees
constexpr double kOutsideFraction = 0.15;
constexpr double kSmallHand = 0.08;          // rectangle over image area
constexpr double kLowContrast = 40.0;        // grey levels between hand and background
constexpr double kLowRange = 60.0;
constexpr double kFingerShapeLow = 1.6;      // finger length over width
constexpr double kHandFractionLow = 0.04;
constexpr double kHandFractionHigh = 0.85;

double degreesFromUpright(const QualityFinger& f) {
    // Positive when the tip leans to the right of the base.
    return std::atan2(f.tipX - f.baseX, f.baseY - f.tipY) * (180.0 / kPi);
}

// Sutherland-Hodgman against one half-plane: keeps the points with
// sign * (coordinate - limit) <= 0 for x (axis 0) or y (axis 1).
int clipPolygon(const double* in, int count, double* out, int axis, double limit, double sign) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const double* p = in + 2 * i;
        const double* q = in + 2 * ((i + 1) % count);
        const double dp = sign * (p[axis] - limit);
        const double dq = sign * (q[axis] - limit);
        if (dp <= 0) {
            out[2 * n] = p[0];
            out[2 * n + 1] = p[1];
            ++n;
        }
        if ((dp < 0 && dq > 0) || (dp > 0 && dq < 0)) {
            const double t = dp / (dp - dq);
            out[2 * n] = p[0] + t * (q[0] - p[0]);
            out[2 * n + 1] = p[1] + t * (q[1] - p[1]);
            ++n;
        }
    }
    return n;
}

double polygonArea(const double* points, int count) {
    double twice = 0;
    for (int i = 0; i < count; ++i) {
        const double* p = points + 2 * i;
        const double* q = points + 2 * ((i + 1) % count);
        twice += p[0] * q[1] - q[0] * p[1];
    }
    return std::fabs(twice) * 0.5;
}

// The share of the rectangle outside [0, W] x [0, H]; a rectangle that is
// not a number counts as wholly outside.
double outsideFraction(const double* corners, int width, int height) {
    const double area = polygonArea(corners, 4);
    if (!(area > 0)) {
        return 1;
    }
    // A quadrilateral clipped by four half-planes has at most eight corners.
    double a[24];
    double b[24];
    int n = clipPolygon(corners, 4, a, 0, 0, -1);
    n = clipPolygon(a, n, b, 0, static_cast<double>(width), 1);
    n = clipPolygon(b, n, a, 1, 0, -1);
    n = clipPolygon(a, n, b, 1, static_cast<double>(height), 1);
    const double inside = n >= 3 ? polygonArea(b, n) : 0;
    const double share = 1 - inside / area;
    return share < 0 ? 0 : (share > 1 ? 1 : share);
}

void measure(const QualityInputs& in, QualityFigures& m) {
    const int n = in.fingerCount;
    m.fingerCount = n;
    m.sideByFingers = in.side.byFingers;
    m.sideByFallback = in.side.byFallback;
    m.sideRatio = 0;
    if (in.side.byFingers) {
        m.sideRatio = in.side.margin > 0 ? std::fabs(in.side.sum) / in.side.margin : 1000;
    }
    m.spacingSpread = 0;
    m.spacingWidth = 0;
    if (n >= 2) {
        double sum = 0;
        double widest = -1e300;
        double narrowest = 1e300;
        for (int k = 1; k < n; ++k) {
            const double gap = in.fingers[k].baseX - in.fingers[k - 1].baseX;
            sum += gap;
            widest = gap > widest ? gap : widest;
            narrowest = gap < narrowest ? gap : narrowest;
        }
        const double mean = sum / (n - 1);
        if (mean > 0) {
            m.spacingSpread = n >= 3 ? (widest - narrowest) / mean : 0;
        }
        m.spacingWidth = in.fingerHalfWidth > 0 ? mean / (2 * in.fingerHalfWidth) : 0;
    }
    m.lengthMisfit = 0;
    m.longestAtEnd = 0;
    if (n >= 3) {
        double weights[4];
        for (int k = 0; k < 4; ++k) {
            weights[k] = in.rightHand ? kRightLengths[k] : kRightLengths[3 - k];
        }
        double meanLength = 0;
        for (int k = 0; k < n; ++k) meanLength += in.fingers[k].length;
        meanLength /= n;
        // Three fingers may be any three neighbours of the four: the better
        // fitting window counts.
        double best = 1e300;
        for (int start = 0; start + n <= 4; ++start) {
            double meanWeight = 0;
            for (int k = 0; k < n; ++k) meanWeight += weights[start + k];
            meanWeight /= n;
            double worst = 0;
            for (int k = 0; k < n; ++k) {
                const double rel = meanLength > 0 ? in.fingers[k].length / meanLength : 0;
                const double off = std::fabs(rel - weights[start + k] / meanWeight);
                worst = off > worst ? off : worst;
            }
            best = worst < best ? worst : best;
        }
        m.lengthMisfit = best;
        if (n == 4) {
            int longest = 0;
            for (int k = 1; k < 4; ++k) {
                if (in.fingers[k].length > in.fingers[longest].length) longest = k;
            }
            m.longestAtEnd = longest == 0 || longest == 3 ? 1 : 0;
        }
    }
    m.fingerTilt = 0;
    m.fingerTiltSpread = 0;
    m.fingerShape = 0;
    if (n >= 1) {
        double tilt = 0;
        double shape = 0;
        for (int k = 0; k < n; ++k) {
            tilt += degreesFromUpright(in.fingers[k]);
            const double width = 2 * in.fingers[k].halfWidth;
            shape += width > 0 ? in.fingers[k].length / width : 0;
        }
        m.fingerTilt = tilt / n;
        m.fingerShape = shape / n;
        for (int k = 0; k < n; ++k) {
            const double off = std::fabs(degreesFromUpright(in.fingers[k]) - m.fingerTilt);
            m.fingerTiltSpread = off > m.fingerTiltSpread ? off : m.fingerTiltSpread;
        }
    }
    m.outsideFraction = outsideFraction(in.corners, in.imageWidth, in.imageHeight);
    const double imageArea = static_cast<double>(in.imageWidth) * static_cast<double>(in.imageHeight);
    m.handSize = polygonArea(in.corners, 4) / imageArea;
    m.contrast = in.raster.backgroundGrey - in.raster.handGrey;
    m.range = static_cast<double>(in.raster.high - in.raster.low);
    m.handFraction = in.raster.handFraction;
    m.unslottedShare = in.candidateCount > 0
                           ? static_cast<double>(in.candidateCount - in.slottedCandidates) /
                                 static_cast<double>(in.candidateCount)
                           : 0;
}

void add(QualityAssessment& out, QualityReasonCode reason) {
    if (out.reasonCount < kQualityMaxReasons) {
        out.reasons[out.reasonCount++] = reason;
    }
}

void finish(QualityAssessment& out) {
    int score = 100;
    bool serious = false;
    for (int i = 0; i < out.reasonCount; ++i) {
        const ReasonInfo& info = kReasons[static_cast<int>(out.reasons[i])];
        score -= info.penalty;
        serious = serious || info.serious;
    }
    out.score = score < 0 ? 0 : score;
    out.review = serious || out.score < kQualityReviewBelow ? 1 : 0;
    // Most serious first, then by penalty; equal ones keep their order.
    for (int i = 1; i < out.reasonCount; ++i) {
        for (int j = i; j > 0; --j) {
            const ReasonInfo& a = kReasons[static_cast<int>(out.reasons[j - 1])];
            const ReasonInfo& b = kReasons[static_cast<int>(out.reasons[j])];
            const bool before = (b.serious && !a.serious) ||
                                (b.serious == a.serious && b.penalty > a.penalty);
            if (!before) break;
            const QualityReasonCode t = out.reasons[j - 1];
            out.reasons[j - 1] = out.reasons[j];
            out.reasons[j] = t;
        }
    }
}

}  // namespace

void assessQuality(const QualityInputs& in, QualityAssessment& out) {
    out.reasonCount = 0;
    QualityFigures& m = out.measures;
    measure(in, m);
    const int n = in.fingerCount;
    if (n == 0) {
        add(out, QualityReasonCode::NoFinger);
    }
    const bool notHandLike = m.handFraction < kHandFractionLow ||
                             m.handFraction > kHandFractionHigh ||
                             (n > 0 && m.fingerShape < kFingerShapeLow);
    if (notHandLike) {
        add(out, QualityReasonCode::NotHandLike);
    }
    if (n > 0 && n < 4) {
        add(out, QualityReasonCode::FewFingers);
    }
    if (!in.side.byFingers) {
        add(out, QualityReasonCode::SideByPalm);
    } else if (in.side.byFallback) {
        add(out, QualityReasonCode::SideByFallback);
    } else if (m.sideRatio < kSmallSideRatio) {
        add(out, QualityReasonCode::SideSmallMargin);
    }
    if (n >= 2 && (m.spacingSpread > kSpacingSpread || m.spacingWidth < kSpacingWidthLow ||
                   m.spacingWidth > kSpacingWidthHigh)) {
        add(out, QualityReasonCode::IrregularSpacing);
    }
    if (n >= 3 && (m.longestAtEnd || m.lengthMisfit > kLengthMisfit)) {
        add(out, QualityReasonCode::ImplausibleLengths);
    }
    if (n >= 1 && (std::fabs(m.fingerTilt) > kTiltMean || m.fingerTiltSpread > kTiltSpread)) {
        add(out, QualityReasonCode::Tilted);
    }
    if (m.outsideFraction > kOutsideFraction) {
        add(out, QualityReasonCode::OutsideImage);
    }
    if (m.handSize < kSmallHand) {
        add(out, QualityReasonCode::SmallHand);
    }
    if (m.contrast < kLowContrast || m.range < kLowRange) {
        add(out, QualityReasonCode::LowContrast);
    }
    if (borderIsDark(in.raster.borderUpper, in.raster.low, in.raster.high)) {
        add(out, QualityReasonCode::DarkBackground);
    }
    if (in.declaredSide >= 0 && in.side.rightHand != in.declaredSide) {
        add(out, QualityReasonCode::DeclaredHandDisagrees);
    }
    finish(out);
}

void assessNoHand(QualityAssessment& out) {
    out = QualityAssessment{};
    add(out, QualityReasonCode::NoHand);
    finish(out);
    out.score = 0;
}

const char* qualityReasonId(QualityReasonCode reason) {
    return kReasons[static_cast<int>(reason)].id;
}

const char* qualityReasonMessage(QualityReasonCode reason) {
    return kReasons[static_cast<int>(reason)].message;
}

bool qualityReasonIsSerious(QualityReasonCode reason) {
    return kReasons[static_cast<int>(reason)].serious;
}

}  // namespace talvik
