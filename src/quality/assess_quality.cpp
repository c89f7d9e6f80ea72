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
    bool serious;  // puts the result up for review whatever the score
};

// In the order of QualityReasonCode.
constexpr ReasonInfo kReasons[kQualityReasonCount] = {
    {"no-hand", "No finger candidate was found: the image shows no hand the detection could use.",
     true},
    {"no-finger", "Candidates were found but none of them looks like a finger.", true},
    {"not-hand-like",
     "Too few hand-like structures: what was found looks more like noise, text or blobs than a hand.",
     true},
    {"unusual-fingers", "The fingers found are short and wide for fingers.", false},
    {"long-palm",
     "The palm rectangle is taller than a palm is: it may reach down the wrist or the forearm.",
     false},
    {"few-fingers", "Fewer than four fingers were found.", false},
    {"side-by-palm",
     "The hand side was judged from the palm, since too few fingers were found to judge it from them.",
     false},
    {"side-by-fallback",
     "The finger bases did not tell the hand side; the lengths of the outer fingers decided it.",
     true},
    {"side-small-margin",
     "The finger bases told the hand side only by a small margin, or by one the hand's tilt alone "
     "could give.",
     false},
    {"irregular-spacing", "The fingers are irregularly spaced.", false},
    {"implausible-lengths", "The finger lengths do not fit a hand of the side decided.", false},
    {"tilted", "The hand or its fingers are tilted far from upright.", false},
    {"outside-image",
     "The palm rectangle reaches outside the image or the hand runs over its border: the palm "
     "may not be fully captured.",
     false},
    {"small-hand", "The hand is small in the image.", false},
    {"low-contrast", "The image has low contrast between the hand and the background.", false},
    {"dark-background",
     "The background is dark: the image looks like a bright hand on a dark background.", true},
    {"declared-hand-disagrees", "The fingers point to the other hand than the one declared.", true},
    {"codes-uncertain",
     "The finger codes may be wrong although the hand was declared: fewer than four fingers were "
     "found, or one of them is a stump.",
     true},
};

// The score is 100 less the points of what was seen, each the severity of a
// finding (0 when it is not seen) times its points. The points were fitted as
// a logistic model of "the answer is right" on labelled synthetic sets
// (scripts/quality_calibration.py: 25 points per unit of log-odds), so that
// the score orders answers as that model does; findings the fit gave no
// weight to keep a token weight, since they are still worth telling.
constexpr double kPointsPerMissingFinger = 10;  // 1 to 3 fingers
constexpr double kPointsSideByPalm = 9;
constexpr double kPointsFallback = 8;
constexpr double kPointsMargin = 1;          // per unit of side ratio below 2.5
constexpr double kPointsSupport = 20;        // per finger half-width of side support below 0.3
constexpr double kPointsSpacing = 27;        // per unit of spacing off its range
constexpr double kPointsLengths = 3;         // per unit of length misfit beyond 0.3
constexpr double kPointsLongestAtEnd = 12;
constexpr double kPointsTilt = 12;           // per 5 degrees beyond 10
constexpr double kPointsTiltSpread = 3;      // per 10 degrees beyond 15
constexpr double kPointsOutside = 3;         // per 10 % of the rectangle beyond 10 %
constexpr double kPointsBorder = 25;         // per 10 % of a border beyond 30 %
constexpr double kPointsSmall = 2;           // per unit of the shortfall below the limits
constexpr double kPointsContrast = 3;        // per unit of the shortfall below 50 grey levels
constexpr double kPointsShape = 9;           // per unit of finger shape below 1.8
constexpr double kPointsLongPalm = 25;       // per 0.1 of height over width beyond 1
// A serious reason caps the score, so that such results rank with the
// least trusted.
constexpr int kSeriousCap = 30;

// Limits of the findings.
constexpr double kSideRatioSmall = 2.5;
constexpr double kSideSupportSmall = 0.3;    // finger half-widths
constexpr double kSpacingSpread = 0.45;      // widest minus narrowest gap over the mean gap
constexpr double kSpacingWidthLow = 0.9;     // mean gap over a finger's width
constexpr double kSpacingWidthHigh = 2.0;
constexpr double kLengthMisfit = 0.3;
constexpr double kTilt = 10;                 // degrees
constexpr double kTiltSpread = 15;           // degrees
constexpr double kOutside = 0.10;
constexpr double kHandAtBorder = 0.3;
constexpr double kSmallRectangle = 0.12;     // rectangle over image area
constexpr double kSmallMask = 0.15;          // hand share of the mask
constexpr double kLowContrast = 50;
constexpr double kShortFingers = 1.8;        // finger length over width
// The rectangle runs from the finger bases to a little below the palm and
// is 10 % wider than the hand, so a palm gives it a height below its width;
// a forearm in the picture draws it further down.
constexpr double kLongPalm = 1.0;
// Not a hand at all: no finger of a hand is this long for its width, no
// two neighbouring fingers of a hand stand this far apart for their width
// (a missing finger leaves one wide gap, not all), no hand's finger is
// longer or shorter than the model by more than its own mean length, no hand lies this
// faintly against its background, and no hand fills this much of an image.
constexpr double kNotHandShape = 4.5;
constexpr double kNotHandLengths = 1.2;  // a finger's relative length off the model
constexpr double kNotHandSpacing = 2.5;
constexpr double kNotHandContrast = 15;
constexpr double kNotHandFraction = 0.7;
// A finger under this share of the length the model gives its place among
// the others is the stump of a missing finger (or no finger): it holds the
// place and the code of the finger it stands for, but the finger is not
// there to be coded.
constexpr double kStump = 0.3;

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
    m.narrowestGap = 0;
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
        m.narrowestGap = in.fingerHalfWidth > 0 ? narrowest / (2 * in.fingerHalfWidth) : 0;
    }
    m.lengthMisfit = 0;
    m.longestAtEnd = 0;
    m.shortestFinger = 0;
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
            double meanWeight = 0;
            for (int k = 0; k < 4; ++k) meanWeight += weights[k];
            meanWeight /= 4;
            double shortest = 1e300;
            for (int k = 0; k < 4; ++k) {
                const double rel = meanLength > 0 ? in.fingers[k].length / meanLength : 0;
                const double share = rel / (weights[k] / meanWeight);
                shortest = share < shortest ? share : shortest;
            }
            m.shortestFinger = shortest;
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
    m.sideSupport = 0;
    if (in.side.byFingers && !in.side.byFallback && n >= 3) {
        // A hand turned by an angle moves bases that lie d above the palm's
        // centre sideways by d times its sine, towards either side: a lead
        // the turn alone could give tells nothing about the side. The angle
        // is that of the fingers' mean direction.
        double dx = 0;
        double dy = 0;
        double baseX = 0;
        double baseY = 0;
        double halfWidth = 0;
        for (int k = 0; k < n; ++k) {
            dx += in.fingers[k].tipX - in.fingers[k].baseX;
            dy += in.fingers[k].baseY - in.fingers[k].tipY;
            baseX += in.fingers[k].baseX;
            baseY += in.fingers[k].baseY;
            halfWidth += in.fingers[k].halfWidth;
        }
        baseX /= n;
        baseY /= n;
        // The fitted fingers were widened by a tenth after the decision.
        halfWidth = halfWidth / n / 1.1;
        const double length = std::hypot(dx, dy);
        if (halfWidth > 0 && length > 0) {
            const double lead = (baseX - in.axisMidX) * (in.rightHand ? 1 : -1);
            const double turnShift = (in.axisMidY - baseY) * std::fabs(dx / length);
            m.sideSupport = (lead - turnShift) / halfWidth;
        }
    }
    m.outsideFraction = outsideFraction(in.corners, in.imageWidth, in.imageHeight);
    const double imageArea = static_cast<double>(in.imageWidth) * static_cast<double>(in.imageHeight);
    m.handSize = polygonArea(in.corners, 4) / imageArea;
    // Corners bottom-right, bottom-left, top-left: the bottom side's length
    // is the width, the left side's the height.
    const double width = std::hypot(in.corners[0] - in.corners[2], in.corners[1] - in.corners[3]);
    const double height = std::hypot(in.corners[2] - in.corners[4], in.corners[3] - in.corners[5]);
    m.palmAspect = width > 0 ? height / width : 0;
    m.contrast = in.raster.backgroundGrey - in.raster.handGrey;
    m.range = static_cast<double>(in.raster.high - in.raster.low);
    m.handFraction = in.raster.handFraction;
    m.palmHandShare = in.palmHandShare;
    m.handAtBorder = in.raster.handAtTop;
    m.handAtBorder = in.raster.handAtBottom > m.handAtBorder ? in.raster.handAtBottom : m.handAtBorder;
    m.handAtBorder = in.raster.handAtSides > m.handAtBorder ? in.raster.handAtSides : m.handAtBorder;
    m.unslottedShare = in.candidateCount > 0
                           ? static_cast<double>(in.candidateCount - in.slottedCandidates) /
                                 static_cast<double>(in.candidateCount)
                           : 0;
}

void add(QualityAssessment& out, QualityReasonCode reason) {
    for (int i = 0; i < out.reasonCount; ++i) {
        if (out.reasons[i] == reason) return;
    }
    if (out.reasonCount < kQualityMaxReasons) {
        out.reasons[out.reasonCount++] = reason;
    }
}

double above(double value, double limit) { return value > limit ? value - limit : 0; }

// The score from the points taken off, and review; the reasons ordered
// with the serious ones first, each group in the order found.
void finish(QualityAssessment& out, double points) {
    // Measures that are not numbers (a rectangle of arbitrary pixels can be
    // one) make the points not a number: no trust, and no conversion of it.
    double score = 100 - points;
    if (!(score > 0)) score = 0;
    if (score > 100) score = 100;
    int rounded = static_cast<int>(score + 0.5);
    bool serious = false;
    for (int i = 0; i < out.reasonCount; ++i) {
        serious = serious || kReasons[static_cast<int>(out.reasons[i])].serious;
    }
    if (serious && rounded > kSeriousCap) {
        rounded = kSeriousCap;
    }
    out.score = rounded;
    out.review = serious || rounded < kQualityReviewBelow ? 1 : 0;
    QualityReasonCode ordered[kQualityMaxReasons];
    int n = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < out.reasonCount; ++i) {
            if (kReasons[static_cast<int>(out.reasons[i])].serious == (pass == 0)) {
                ordered[n++] = out.reasons[i];
            }
        }
    }
    for (int i = 0; i < n; ++i) out.reasons[i] = ordered[i];
}

// Geometry that is not a number (arbitrary pixels can give it) compares
// false with every limit, which would pass for a finding not seen.
bool geometryIsFinite(const QualityInputs& in) {
    bool finite = std::isfinite(in.side.sum) && std::isfinite(in.side.margin) &&
                  std::isfinite(in.fingerHalfWidth);
    for (int i = 0; i < 8; ++i) finite = finite && std::isfinite(in.corners[i]);
    for (int f = 0; f < in.fingerCount && f < kQualityMaxFingers; ++f) {
        const QualityFinger& g = in.fingers[f];
        finite = finite && std::isfinite(g.tipX) && std::isfinite(g.tipY) &&
                 std::isfinite(g.baseX) && std::isfinite(g.baseY) &&
                 std::isfinite(g.length) && std::isfinite(g.halfWidth);
    }
    return finite;
}

}  // namespace

void assessQuality(const QualityInputs& in, QualityAssessment& out) {
    out.reasonCount = 0;
    QualityFigures& m = out.measures;
    measure(in, m);
    const int n = in.fingerCount;
    double points = 0;
    if (n == 0) {
        add(out, QualityReasonCode::NoFinger);
    }
    if (!geometryIsFinite(in)) {
        add(out, QualityReasonCode::NotHandLike);
        points = 100;
    }
    if (m.contrast < kNotHandContrast || m.handFraction > kNotHandFraction ||
        (n > 0 && m.fingerShape > kNotHandShape) || (n >= 3 && m.narrowestGap > kNotHandSpacing) ||
        m.lengthMisfit > kNotHandLengths) {
        add(out, QualityReasonCode::NotHandLike);
    }
    if (n > 0 && m.fingerShape < kShortFingers) {
        add(out, QualityReasonCode::UnusualFingers);
        points += kPointsShape * (kShortFingers - m.fingerShape);
    }
    if (n > 0 && n < 4) {
        add(out, QualityReasonCode::FewFingers);
        points += kPointsPerMissingFinger * (4 - n);
    }
    if (n > 0 && !in.side.byFingers) {
        add(out, QualityReasonCode::SideByPalm);
        points += kPointsSideByPalm;
    } else if (in.side.byFingers && in.side.byFallback) {
        add(out, QualityReasonCode::SideByFallback);
        points += kPointsFallback;
    } else if (in.side.byFingers) {
        const double margin = above(kSideRatioSmall, m.sideRatio);
        const double support = n >= 3 ? above(kSideSupportSmall, m.sideSupport) : 0;
        if (margin > 0 || support > 0) {
            add(out, QualityReasonCode::SideSmallMargin);
            points += kPointsMargin * margin + kPointsSupport * support;
        }
    }
    double spacing = n >= 3 ? above(m.spacingSpread, kSpacingSpread) : 0;
    if (n >= 2) {
        spacing += above(kSpacingWidthLow, m.spacingWidth) + above(m.spacingWidth, kSpacingWidthHigh);
    }
    if (spacing > 0) {
        add(out, QualityReasonCode::IrregularSpacing);
        points += kPointsSpacing * spacing;
    }
    const double misfit = n >= 3 ? above(m.lengthMisfit, kLengthMisfit) : 0;
    if (misfit > 0 || m.longestAtEnd) {
        add(out, QualityReasonCode::ImplausibleLengths);
        points += kPointsLengths * misfit + (m.longestAtEnd ? kPointsLongestAtEnd : 0);
    }
    const double tilt = n >= 1 ? above(std::fabs(m.fingerTilt), kTilt) / 5 : 0;
    const double tiltSpread = n >= 1 ? above(m.fingerTiltSpread, kTiltSpread) / 10 : 0;
    if (tilt > 0 || tiltSpread > 0) {
        add(out, QualityReasonCode::Tilted);
        points += kPointsTilt * tilt + kPointsTiltSpread * tiltSpread;
    }
    const double outside = above(m.outsideFraction, kOutside) / 0.1;
    const double border = above(m.handAtBorder, kHandAtBorder) / 0.1;
    if (outside > 0 || border > 0) {
        add(out, QualityReasonCode::OutsideImage);
        points += kPointsOutside * outside + kPointsBorder * border;
    }
    const double longPalm = above(m.palmAspect, kLongPalm) / 0.1;
    if (longPalm > 0) {
        add(out, QualityReasonCode::LongPalm);
        points += kPointsLongPalm * longPalm;
    }
    const double small = above(kSmallRectangle, m.handSize) / kSmallRectangle +
                         above(kSmallMask, m.handFraction) / kSmallMask;
    if (small > 0) {
        add(out, QualityReasonCode::SmallHand);
        points += kPointsSmall * small;
    }
    if (m.contrast < kLowContrast) {
        add(out, QualityReasonCode::LowContrast);
        points += kPointsContrast * (kLowContrast - m.contrast) / kLowContrast;
    }
    if (borderIsDark(in.raster.borderUpper, in.raster.low, in.raster.high)) {
        add(out, QualityReasonCode::DarkBackground);
    }
    if (in.declaredSide >= 0 && in.side.rightHand != in.declaredSide) {
        add(out, QualityReasonCode::DeclaredHandDisagrees);
    }
    // The codes are list places: with fewer than four fingers they are
    // counted from the left whatever finger is missing, and a stump takes
    // the code of its finger. A declared hand is asked for when the codes
    // matter, so there either asks for a look.
    if (in.declaredSide >= 0 && n > 0 && (n < 4 || m.shortestFinger < kStump)) {
        add(out, QualityReasonCode::CodesUncertain);
    }
    finish(out, points);
}

void assessNoHand(QualityAssessment& out) {
    out = QualityAssessment{};
    add(out, QualityReasonCode::NoHand);
    finish(out, 100);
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
