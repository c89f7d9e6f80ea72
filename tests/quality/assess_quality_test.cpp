// The quality assessment on plain records: a drawn, well-formed hand has no
// reason and the full score, and each reason is raised by one small change
// to it. Also the grey statistics behind the polarity decision and the
// raster measures.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "quality/grey_statistics.h"
#include "quality/quality_record.h"
#include "quality/raster_statistics.h"

namespace talvik {
namespace {

// Four upright fingers of a right hand, 120 pixels wide, 180 apart, with
// the lengths of the finger model, over a palm rectangle well inside a
// 1200 x 1500 image of good contrast on a bright background.
QualityInputs wellFormedHand() {
    QualityInputs in{};
    in.imageWidth = 1200;
    in.imageHeight = 1500;
    in.candidateCount = 12;
    in.slottedCandidates = 8;
    in.fingerLineCount = 4;
    in.gapLineCount = 3;
    in.fingerCount = 4;
    const double lengths[4] = {390, 450, 420, 336};
    for (int f = 0; f < 4; ++f) {
        const double x = 300 + 180 * f;
        in.fingers[f] = {x, 700 - lengths[f], x, 700, lengths[f], 60};
    }
    in.fingerHalfWidth = 60;
    in.side = {1, 0, 400, 66, 1};
    in.rightHand = 1;
    in.declaredSide = -1;
    in.handHalfWidth = 400;
    // The bases' mean (570) lies right of the palm's centre, as a right
    // hand's do.
    in.axisMidX = 520;
    in.axisMidY = 1075;
    const double corners[8] = {1000, 1450, 200, 1450, 200, 700, 1000, 700};
    for (int i = 0; i < 8; ++i) in.corners[i] = corners[i];
    in.raster = {30, 200, 245, 244, 245, 0.35, 110, 240, 0, 0, 0};
    return in;
}

std::vector<std::string> idsOf(const QualityAssessment& q) {
    std::vector<std::string> ids;
    for (int i = 0; i < q.reasonCount; ++i) ids.push_back(qualityReasonId(q.reasons[i]));
    return ids;
}

bool has(const QualityAssessment& q, const std::string& id) {
    for (const std::string& each : idsOf(q)) {
        if (each == id) return true;
    }
    return false;
}

TEST(AssessQuality, AWellFormedHandHasNoReasonAndTheFullScore) {
    QualityAssessment q;
    assessQuality(wellFormedHand(), q);
    EXPECT_EQ(q.score, 100);
    EXPECT_EQ(q.review, 0);
    EXPECT_TRUE(idsOf(q).empty()) << ::testing::PrintToString(idsOf(q));
    EXPECT_EQ(q.measures.fingerCount, 4);
    EXPECT_NEAR(q.measures.sideRatio, 400.0 / 66, 1e-12);
    EXPECT_NEAR(q.measures.sideSupport, 50 / (60 / 1.1), 1e-12);
    EXPECT_NEAR(q.measures.spacingWidth, 1.5, 1e-12);
    EXPECT_NEAR(q.measures.lengthMisfit, 0, 1e-12);
    EXPECT_EQ(q.measures.fingerTilt, 0);
    EXPECT_EQ(q.measures.outsideFraction, 0);
}

struct ReasonCase {
    const char* name;
    std::function<void(QualityInputs&)> change;
    const char* reason;
    bool review;  // whether this change alone puts the result up for review
};

void fingers(QualityInputs& in, int count) { in.fingerCount = count; }

// The finger at place k cut to a fifth of its length: what is left of a
// missing finger.
void stump(QualityInputs& in, int k) {
    QualityFinger& f = in.fingers[k];
    f.length *= 0.2;
    f.tipY = f.baseY - f.length;
}

const ReasonCase kReasonCases[] = {
    {"NoFingerAmongTheCandidates", [](QualityInputs& in) { fingers(in, 0); in.side = {}; },
     "no-finger", true},
    {"StrokesFarLongerThanWide",
     [](QualityInputs& in) { for (auto& f : in.fingers) f.halfWidth = 20; }, "not-hand-like",
     true},
    {"GapsWiderThanAnyHandHas",
     [](QualityInputs& in) {
         for (int f = 0; f < 4; ++f) in.fingers[f].baseX = in.fingers[f].tipX = 100 + 330 * f;
         in.fingerHalfWidth = 40;
     },
     "not-hand-like", true},
    {"NoContrastBetweenMaskAndRest", [](QualityInputs& in) { in.raster.handGrey = 235; },
     "not-hand-like", true},
    {"FingersShortAndWide",
     [](QualityInputs& in) { for (auto& f : in.fingers) f.halfWidth = 150; }, "unusual-fingers",
     false},
    {"ThreeFingers", [](QualityInputs& in) { fingers(in, 3); }, "few-fingers", false},
    {"TwoFingersSideFromThePalm",
     [](QualityInputs& in) {
         fingers(in, 2);
         in.side = {0, 0, 12.5, 0, 1};
     },
     "side-by-palm", false},
    {"SideByTheFallbackRule",
     [](QualityInputs& in) {
         in.side.byFallback = 1;
         in.side.sum = 40;
     },
     "side-by-fallback", true},
    {"SideBySmallMargin", [](QualityInputs& in) { in.side.sum = 100; }, "side-small-margin",
     false},
    {"TurnedSoThatTheTiltExplainsTheLead",
     // Leaning 17 degrees, bases 375 above the palm's centre move 110 to a
     // side: more than their lead of 50, however decisive their sum.
     [](QualityInputs& in) { for (auto& f : in.fingers) f.tipX += f.length * 0.3; },
     "side-small-margin", true},
    {"OneFingerCrowdingItsNeighbour",
     [](QualityInputs& in) { in.fingers[1].baseX = in.fingers[1].tipX = 330; },
     "irregular-spacing", false},
    {"LongestFingerAtAnEnd",
     [](QualityInputs& in) {
         in.fingers[3].length = 520;
         in.fingers[3].tipY = 700 - 520;
     },
     "implausible-lengths", false},
    {"FingersLeaningFarRight",
     [](QualityInputs& in) {
         // The palm's centre close below the bases: the lean moves them little.
         in.axisMidY = 760;
         for (auto& f : in.fingers) f.tipX += f.length * 0.45;
     },
     "tilted", false},
    {"RectangleHalfOutside",
     [](QualityInputs& in) {
         for (int i = 1; i < 8; i += 2) in.corners[i] += 500;
     },
     "outside-image", false},
    {"HandRunningOverTheBottomBorder", [](QualityInputs& in) { in.raster.handAtBottom = 0.6; },
     "outside-image", true},
    {"RectangleReachingDownTheForearm",
     [](QualityInputs& in) {
         in.corners[1] += 100;
         in.corners[3] += 100;
     },
     "long-palm", false},
    {"SmallHand",
     [](QualityInputs& in) {
         const double corners[8] = {700, 900, 500, 900, 500, 700, 700, 700};
         for (int i = 0; i < 8; ++i) in.corners[i] = corners[i];
         in.raster.handFraction = 0.05;
     },
     "small-hand", false},
    {"FaintHand", [](QualityInputs& in) { in.raster.handGrey = 205; }, "low-contrast", false},
    {"DarkBorder",
     [](QualityInputs& in) {
         in.raster.borderMedian = 35;
         in.raster.borderUpper = 40;
     },
     "dark-background", true},
    {"DeclaredLeftButRight", [](QualityInputs& in) { in.declaredSide = 0; },
     "declared-hand-disagrees", true},
    {"DeclaredWithThreeFingers",
     [](QualityInputs& in) {
         in.declaredSide = 1;
         fingers(in, 3);
     },
     "codes-uncertain", true},
    {"DeclaredWithTheStumpOfTheRingFinger",
     [](QualityInputs& in) {
         in.declaredSide = 1;
         stump(in, 2);
     },
     "codes-uncertain", true},
};

void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class Reason : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(Reason, IsRaisedByItsChange) {
    const ReasonCase& c = GetParam();
    QualityInputs in = wellFormedHand();
    c.change(in);
    QualityAssessment q;
    assessQuality(in, q);
    EXPECT_TRUE(has(q, c.reason)) << ::testing::PrintToString(idsOf(q));
    EXPECT_LT(q.score, 100);
    EXPECT_EQ(q.review != 0, c.review) << "score " << q.score;
    if (qualityReasonIsSerious(q.reasons[0])) {
        EXPECT_LE(q.score, 30);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Reason, ::testing::ValuesIn(kReasonCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AssessQuality, AStumpWithoutADeclaredHandLeavesTheCodesToTheLengthFinding) {
    QualityInputs in = wellFormedHand();
    stump(in, 2);
    QualityAssessment q;
    assessQuality(in, q);
    EXPECT_NEAR(q.measures.shortestFinger, (84.0 / 315) / (7.0 / 6.65), 1e-12);
    EXPECT_FALSE(has(q, "codes-uncertain")) << ::testing::PrintToString(idsOf(q));
    EXPECT_TRUE(has(q, "implausible-lengths"));
}

TEST(AssessQuality, ADeclaredSideTheFingersAgreeWithIsNoReason) {
    QualityInputs in = wellFormedHand();
    in.declaredSide = 1;
    QualityAssessment q;
    assessQuality(in, q);
    EXPECT_EQ(q.score, 100);
    EXPECT_TRUE(idsOf(q).empty());
}

TEST(AssessQuality, SeriousReasonsComeFirstAndCapTheScore) {
    QualityInputs in = wellFormedHand();
    fingers(in, 3);               // few-fingers, not serious
    in.side.byFallback = 1;       // side-by-fallback, serious
    in.raster.handGrey = 205;     // low-contrast, not serious
    QualityAssessment q;
    assessQuality(in, q);
    const std::vector<std::string> ids = idsOf(q);
    ASSERT_EQ(ids.size(), 3u) << ::testing::PrintToString(ids);
    EXPECT_EQ(ids[0], "side-by-fallback");
    EXPECT_EQ(ids[1], "few-fingers");
    EXPECT_EQ(ids[2], "low-contrast");
    EXPECT_EQ(q.review, 1);
    EXPECT_LE(q.score, 30);
}

TEST(AssessQuality, FindingsAddUpBelowTheReviewLimit) {
    // Neither three fingers nor a tilt (the palm's centre close below the
    // bases, so that the tilt moves them little) asks for review alone;
    // three tilted fingers with a lead the tilt could give do.
    QualityInputs few = wellFormedHand();
    fingers(few, 3);
    QualityInputs tilted = wellFormedHand();
    tilted.axisMidY = 760;
    for (auto& f : tilted.fingers) f.tipX += f.length * 0.3;
    QualityInputs both = few;
    for (auto& f : both.fingers) f.tipX += f.length * 0.3;
    QualityAssessment q;
    assessQuality(few, q);
    EXPECT_EQ(q.review, 0) << q.score;
    assessQuality(tilted, q);
    EXPECT_EQ(q.review, 0) << q.score;
    assessQuality(both, q);
    EXPECT_LT(q.score, kQualityReviewBelow);
    EXPECT_EQ(q.review, 1);
}

TEST(AssessQuality, NoHandScoresZero) {
    QualityAssessment q;
    assessNoHand(q);
    EXPECT_EQ(q.score, 0);
    EXPECT_EQ(q.review, 1);
    EXPECT_EQ(idsOf(q), std::vector<std::string>{"no-hand"});
}

TEST(AssessQuality, ARectangleThatIsNotANumberCountsAsOutside) {
    QualityInputs in = wellFormedHand();
    in.corners[0] = std::numeric_limits<double>::quiet_NaN();
    QualityAssessment q;
    assessQuality(in, q);
    EXPECT_EQ(q.measures.outsideFraction, 1);
    EXPECT_TRUE(has(q, "outside-image"));
}

TEST(AssessQuality, FingersThatAreNotNumbersScoreZero) {
    QualityInputs in = wellFormedHand();
    for (auto& f : in.fingers) f.tipX = std::numeric_limits<double>::quiet_NaN();
    in.side.sum = std::numeric_limits<double>::quiet_NaN();
    QualityAssessment q;
    assessQuality(in, q);
    EXPECT_EQ(q.score, 0);
    EXPECT_EQ(q.review, 1);
}

TEST(QualityReasons, IdentifiersAreDistinctAndEachHasASentence) {
    std::set<std::string> ids;
    for (int i = 0; i < kQualityReasonCount; ++i) {
        const auto code = static_cast<QualityReasonCode>(i);
        ids.insert(qualityReasonId(code));
        const std::string message = qualityReasonMessage(code);
        EXPECT_GT(message.size(), 20u);
        EXPECT_EQ(message.back(), '.');
    }
    EXPECT_EQ(ids.size(), static_cast<size_t>(kQualityReasonCount));
}

// ---- Grey statistics and the polarity decision --------------------------

struct Grey {
    int width;
    int height;
    std::vector<uint8_t> pixels;

    Grey(int w, int h, uint8_t value) : width(w), height(h), pixels(static_cast<size_t>(w) * h, value) {}
    void fill(int x0, int y0, int x1, int y1, uint8_t value) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) pixels[static_cast<size_t>(y) * width + x] = value;
    }
    Grey inverted() const {
        Grey out = *this;
        for (uint8_t& p : out.pixels) p = static_cast<uint8_t>(255 - p);
        return out;
    }
    bool borderDark() const { return imageBorderIsDark(pixels.data(), width, height); }
};

// A drawn print: a dark palm and four fingers on a bright background.
Grey drawnPrint(int w, int h) {
    Grey image(w, h, 240);
    image.fill(w / 5, h / 2, 4 * w / 5, 19 * h / 20, 70);
    for (int f = 0; f < 4; ++f) {
        const int x = w / 5 + f * (3 * w / 20);
        image.fill(x + w / 60, h / 8, x + w / 10, h / 2, 70);
    }
    return image;
}

TEST(Polarity, APrintOnABrightBackgroundIsNeverInverted) {
    EXPECT_FALSE(drawnPrint(400, 500).borderDark());
    EXPECT_FALSE(drawnPrint(2000, 2500).borderDark());
    // Even with the palm running over the bottom and the side borders.
    Grey cut = drawnPrint(400, 500);
    cut.fill(0, 300, 400, 500, 70);
    EXPECT_FALSE(cut.borderDark());
    // A dim scan: background and hand both darker than mid-grey.
    Grey dim = drawnPrint(400, 500);
    for (uint8_t& p : dim.pixels) p = static_cast<uint8_t>(p / 2);
    EXPECT_FALSE(dim.borderDark());
}

TEST(Polarity, ABrightHandOnADarkBackgroundIsInverted) {
    EXPECT_TRUE(drawnPrint(400, 500).inverted().borderDark());
    EXPECT_TRUE(drawnPrint(2000, 2500).inverted().borderDark());
    EXPECT_TRUE(drawnPrint(31, 17).inverted().borderDark());
}

TEST(Polarity, ImagesWithoutARangeOrWithAMixedBorderAreLeftAlone) {
    EXPECT_FALSE(Grey(300, 300, 10).borderDark());
    EXPECT_FALSE(Grey(1, 1, 0).borderDark());
    // Dark top half, bright bottom half: half the border is bright.
    Grey split(300, 300, 230);
    split.fill(0, 0, 300, 150, 20);
    EXPECT_FALSE(split.borderDark());
}

TEST(GreyHistogram, PercentilesCountSamples) {
    GreyHistogram h;
    clearHistogram(h);
    EXPECT_EQ(histogramPercentile(h, 50), 0);
    for (int v = 0; v < 100; ++v) addSample(h, static_cast<uint8_t>(v));
    EXPECT_EQ(histogramPercentile(h, 5), 4);
    EXPECT_EQ(histogramPercentile(h, 50), 49);
    EXPECT_EQ(histogramPercentile(h, 100), 99);
    EXPECT_EQ(histogramPercentile(h, 0), 0);
}

TEST(BorderIsDark, NeedsARangeAndThreeQuartersInItsLowerThird) {
    EXPECT_TRUE(borderIsDark(40, 20, 240));
    EXPECT_FALSE(borderIsDark(95, 20, 240));   // just above the lower third
    EXPECT_FALSE(borderIsDark(25, 20, 55));    // range below 40
}

// ---- Raster measures -----------------------------------------------------

TEST(MeasureRaster, HandShareGreyLevelsAndBorders) {
    std::vector<uint8_t> grey(1001 * 251, 240);
    std::vector<uint8_t> mask(1000 * 250, 1);
    // A hand mask over columns 200-599 from row 100 down to the bottom,
    // dark in the grey raster.
    for (int r = 100; r < 250; ++r) {
        for (int x = 200; x < 600; ++x) {
            mask[r * 1000 + x] = 0;
            grey[r * 1001 + x] = 80;
        }
    }
    RasterStatistics s;
    measureRaster(grey.data(), 1001, mask.data(), s);
    EXPECT_NEAR(s.handFraction, 0.4 * 0.6, 0.01);
    EXPECT_EQ(s.handGrey, 80);
    EXPECT_EQ(s.backgroundGrey, 240);
    EXPECT_NEAR(s.handAtBottom, 0.4, 1e-12);
    EXPECT_EQ(s.handAtTop, 0);
    EXPECT_EQ(s.handAtSides, 0);
    EXPECT_EQ(s.high, 240);
    EXPECT_EQ(s.low, 80);
    EXPECT_FALSE(borderIsDark(s.borderUpper, s.low, s.high));
}

TEST(MeasurePalmMask, ShareOfHandInsideTheRectangle) {
    // The same hand mask, columns 200-599 from row 100 down, in an input of
    // 2000 x 1000 pixels: scale 2 across, 4 down.
    std::vector<uint8_t> mask(1000 * 250, 1);
    for (int r = 100; r < 250; ++r) {
        for (int x = 200; x < 600; ++x) mask[r * 1000 + x] = 0;
    }
    // Rectangles as the segmentation orders them: bottom-right, bottom-left,
    // top-left, top-right; a turned one too.
    const struct {
        const char* what;
        double corners[8];
        double share;
    } cases[] = {
        {"on the hand", {1100, 900, 500, 900, 500, 500, 1100, 500}, 1.0},
        {"half on it", {1500, 900, 900, 900, 900, 500, 1500, 500}, 0.5},
        {"off it", {1900, 300, 1500, 300, 1500, 100, 1900, 100}, 0.0},
        {"turned, on it", {1000, 950, 600, 850, 700, 450, 1100, 550}, 1.0},
        {"no area", {500, 500, 500, 500, 500, 500, 500, 500}, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(measurePalmMask(mask.data(), 2.0, 4.0, c.corners), c.share, 0.03);
    }
}

}  // namespace
}  // namespace talvik
