#include "preparation/find_guide_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

#include "workspace_fixture.h"

namespace talvik {
namespace {

using test::byteCell;
using test::cell;
using test::fillBytes;
using test::fillInts;
using test::makeWorkspace;

// ---------------------------------------------------------------- scoreLine

TEST(ScoreLine, VerticalLineOnUniformRasterWalksToRowZero) {
    // scaleX * invScaleY = 1: 125 pixels above the pivot, weights 1.032 to 5.
    auto ws = makeWorkspace(1000, 250);
    fillBytes(*ws, 100);
    EXPECT_DOUBLE_EQ(scoreLine(500, 500, *ws, 0), 37800.0 / 125);
    EXPECT_DOUBLE_EQ(scoreLine(500, 500, *ws, 0), 302.4);
}

TEST(ScoreLine, SlantedLineStopsAtTheScoredLength) {
    // With 60 columns of slant the true length reaches 125 after 113
    // pixels, at row 12.
    auto ws = makeWorkspace(1000, 250);
    fillBytes(*ws, 100);
    EXPECT_DOUBLE_EQ(scoreLine(440, 500, *ws, 0), 32011.2 / 113);
    EXPECT_DOUBLE_EQ(scoreLine(560, 500, *ws, 0), 32011.2 / 113);
}

TEST(ScoreLine, PivotPixelCountsInTheSumButNotInTheCount) {
    auto ws = makeWorkspace(1000, 250);
    fillBytes(*ws, 0);
    byteCell(*ws, 300, 125) = 200;
    EXPECT_DOUBLE_EQ(scoreLine(300, 300, *ws, 0), 200.0 / 125);
}

TEST(ScoreLine, RowZeroWeighsFive) {
    auto ws = makeWorkspace(1000, 250);
    fillBytes(*ws, 0);
    byteCell(*ws, 300, 0) = 100;
    EXPECT_DOUBLE_EQ(scoreLine(300, 300, *ws, 0), 500.0 / 125);
}

struct ShallowCase {
    int height;      // input height for an input width of 1000
    int lastStep;    // steps taken before the length test stops the walk
    int rowsClimbed; // rows climbed by then
};

class ShallowWalk : public ::testing::TestWithParam<ShallowCase> {};

// A walk of slope 1/2 climbs one row every second column. Lighting a single
// column shows which step is the last: r^2 * xs^2 + ys^2 reaches 15625 with
// (xs, ys) = (112, 56) at r = 1 and (178, 89) at r = 0.5.
TEST_P(ShallowWalk, EndsWithTheFirstPixelAtTheScoredLength) {
    const ShallowCase c = GetParam();
    auto ws = makeWorkspace(1000, c.height);
    const int pivot = 100;
    const int top = pivot + 250;

    fillBytes(*ws, 0);
    for (int r = 0; r < kRasterHeight; ++r) {
        byteCell(*ws, pivot + c.lastStep, r) = 100;
    }
    const double weight = 1 + 0.032 * c.rowsClimbed;
    EXPECT_DOUBLE_EQ(scoreLine(top, pivot, *ws, 0), weight * 100 / c.lastStep);

    fillBytes(*ws, 0);
    for (int r = 0; r < kRasterHeight; ++r) {
        byteCell(*ws, pivot + c.lastStep + 1, r) = 100;
    }
    EXPECT_EQ(scoreLine(top, pivot, *ws, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, ShallowWalk,
                         ::testing::Values(ShallowCase{250, 112, 56},
                                           ShallowCase{500, 178, 89}));

TEST(ScoreLine, ColumnsOutsideTheRasterReadTheFloorValue) {
    auto ws = makeWorkspace(1000, 250);
    fillBytes(*ws, 100);
    // Entirely left of the raster: every pixel is the floor value.
    EXPECT_DOUBLE_EQ(scoreLine(-65, -5, *ws, 100), 32011.2 / 113);
    EXPECT_EQ(scoreLine(-65, -5, *ws, 0), 0);
    EXPECT_DOUBLE_EQ(scoreLine(1070, 1010, *ws, 100), 32011.2 / 113);
    // Partly outside: the in-raster pixels still count.
    const double partly = scoreLine(-30, 30, *ws, 0);
    EXPECT_GT(partly, 0);
    EXPECT_LT(partly, 32011.2 / 113);
}

// ---------------------------------------------------------------- clearLine

struct ClearedPixels {
    int count = 0;
    int rowMin[kRasterHeight];
    int rowMax[kRasterHeight];
    bool outsideRows = false;
};

ClearedPixels clearedPixels(const DetectionWorkspace& ws) {
    ClearedPixels result;
    for (int r = 0; r < kRasterHeight; ++r) {
        result.rowMin[r] = kRasterWidth;
        result.rowMax[r] = -1;
        for (int x = 0; x < kRasterWidth; ++x) {
            if (ws.byteRaster[r * kRasterWidth + x] == 0) {
                ++result.count;
                result.outsideRows = result.outsideRows || r > 125;
                result.rowMin[r] = std::min(result.rowMin[r], x);
                result.rowMax[r] = std::max(result.rowMax[r], x);
            }
        }
    }
    return result;
}

TEST(ClearLine, DigitalLineJoinsTopAndPivotForEverySlant) {
    auto ws = makeWorkspace(1000, 250);
    const int top = 450;
    for (int dx = 0; dx <= 420; ++dx) {
        for (int direction : {1, -1}) {
            const int pivot = top + direction * dx;
            fillBytes(*ws, 255);
            clearLine(pivot, top, *ws);
            const ClearedPixels cleared = clearedPixels(*ws);
            SCOPED_TRACE(::testing::Message() << "pivot " << pivot);
            ASSERT_FALSE(cleared.outsideRows);
            // One pixel per row while steep, one per column when shallow.
            ASSERT_EQ(cleared.count, dx < 125 ? 126 : dx + 1);
            ASSERT_EQ(byteCell(*ws, top, 0), 0);
            ASSERT_EQ(byteCell(*ws, pivot, 125), 0);
            for (int r = 0; r <= 125; ++r) {
                // Every row is reached, by one contiguous run that touches
                // the run of the row above.
                ASSERT_LE(cleared.rowMin[r], cleared.rowMax[r]) << "row " << r;
                ASSERT_EQ(cleared.rowMax[r] - cleared.rowMin[r] + 1,
                          [&] {
                              int n = 0;
                              for (int x = cleared.rowMin[r]; x <= cleared.rowMax[r]; ++x) {
                                  n += byteCell(*ws, x, r) == 0;
                              }
                              return n;
                          }());
                if (r > 0) {
                    ASSERT_LE(cleared.rowMin[r], cleared.rowMax[r - 1] + 1);
                    ASSERT_GE(cleared.rowMax[r], cleared.rowMin[r - 1] - 1);
                }
            }
        }
    }
}

TEST(ClearLine, ColumnsOutsideTheRasterAreSkipped) {
    auto ws = makeWorkspace(1000, 250);
    struct Case {
        int pivot;
        int top;
    };
    // Steep and shallow lines leaving the raster on either side, and lines
    // entirely outside it. A pixel written past a row end would show up in
    // the neighbouring row's opposite border.
    const Case cases[] = {{50, -50}, {-50, 50}, {200, -100}, {949, 1049},
                          {1100, 950}, {-300, -500}, {1300, 1200}};
    for (const Case& c : cases) {
        fillBytes(*ws, 255);
        clearLine(c.pivot, c.top, *ws);
        const int lo = std::max(0, std::min(c.pivot, c.top));
        const int hi = std::min(999, std::max(c.pivot, c.top));
        for (int r = 0; r < kRasterHeight; ++r) {
            for (int x = 0; x < kRasterWidth; ++x) {
                if (x < lo || x > hi || r > 125) {
                    ASSERT_EQ(byteCell(*ws, x, r), 255)
                        << "pivot " << c.pivot << " top " << c.top << " at " << x
                        << "," << r;
                }
            }
        }
    }
}

// ------------------------------------------------------------ findGuideLines

struct GuideResult {
    std::unique_ptr<TrackRecord[]> tracks = std::make_unique<TrackRecord[]>(5);
    LineSegment lines[5] = {};
    int32_t count = -1;
    int returned = -1;
};

std::unique_ptr<GuideResult> findFingers(DetectionWorkspace& ws) {
    auto result = std::make_unique<GuideResult>();
    result->returned =
        findGuideLines(ws, result->tracks.get(), result->lines, nullptr, &result->count, 4);
    return result;
}

std::unique_ptr<GuideResult> findGaps(DetectionWorkspace& ws, const LineSegment* bounds,
                                      int requested) {
    auto result = std::make_unique<GuideResult>();
    result->returned = findGuideLines(ws, result->tracks.get(), result->lines, bounds,
                                      &result->count, requested);
    return result;
}

LineSegment boundingLine(double top, double pivot) {
    LineSegment line{};
    buildLineSegment(top, 0, pivot, 125, 0, line);
    return line;
}

// Four dark vertical bars of different darkness on a bright background. The
// passes find them darkest first: 570, 780, 170, 380.
struct Bar {
    int first;
    int end;
    int32_t value;
};
const Bar kBars[4] = {{170, 210, 40}, {380, 420, 60}, {570, 610, 0}, {780, 820, 20}};

void drawBars(DetectionWorkspace& ws) {
    fillInts(ws, 240);
    for (const Bar& bar : kBars) {
        fillInts(ws, bar.first, 0, bar.end, kRasterHeight, bar.value);
    }
}

void expectSeparated(const LineSegment* lines, int count) {
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            SCOPED_TRACE(::testing::Message() << "lines " << i << " and " << j);
            EXPECT_GE(std::fabs(lines[i].x1 - lines[j].x1), 62);
            EXPECT_GE(std::fabs(lines[i].x2 - lines[j].x2), 62);
            // Same order at row 0 and at row 125: the lines do not cross.
            EXPECT_EQ(lines[i].x1 < lines[j].x1, lines[i].x2 < lines[j].x2);
        }
    }
}

TEST(FindGuideLines, UniformWhiteGivesNoLines) {
    auto ws = makeWorkspace(1000, 1000);
    fillInts(*ws, 255);
    auto fingers = findFingers(*ws);
    EXPECT_EQ(fingers->count, 0);
    EXPECT_EQ(fingers->returned, 0);
    for (int i = 0; i < kRasterSize; ++i) {
        ASSERT_EQ(ws->byteRaster[i], 0);
    }
    // The gap search is then asked for -1 lines; it still refills the
    // scoring raster, uninverted.
    auto gaps = findGaps(*ws, fingers->lines, fingers->count - 1);
    EXPECT_EQ(gaps->count, 0);
    EXPECT_EQ(gaps->returned, 0);
    for (int i = 0; i < kRasterSize; ++i) {
        ASSERT_EQ(ws->byteRaster[i], 255);
    }
}

TEST(FindGuideLines, SingleDarkBarGivesExactlyOneLine) {
    // After the bar's band is cleared every score on the white rest is 0.
    auto ws = makeWorkspace(1000, 1000);
    fillInts(*ws, 255);
    fillInts(*ws, 480, 0, 520, kRasterHeight, 0);
    auto fingers = std::make_unique<GuideResult>();
    // Entries beyond the count keep their contents.
    fingers->lines[1].x1 = -5;
    fingers->tracks[1].pointCount = 7;
    const int returned = findGuideLines(*ws, fingers->tracks.get(), fingers->lines,
                                        nullptr, &fingers->count, 4);
    ASSERT_EQ(fingers->count, 1);
    EXPECT_EQ(returned, 1);
    const LineSegment& line = fingers->lines[0];
    EXPECT_GE(line.x1, 480);
    EXPECT_LT(line.x1, 520);
    EXPECT_GE(line.x2, 480);
    EXPECT_LT(line.x2, 520);
    EXPECT_EQ(line.x1, std::trunc(line.x1));
    EXPECT_EQ(line.x2, std::trunc(line.x2));
    EXPECT_EQ(line.y1, 0);
    EXPECT_EQ(line.y2, 125);
    EXPECT_EQ(line.halfWidth, 0);
    EXPECT_EQ(line.dx, line.x2 - line.x1);
    EXPECT_EQ(line.dy, 125);
    EXPECT_EQ(fingers->lines[1].x1, -5);
    EXPECT_EQ(fingers->tracks[1].pointCount, 7);

    // The gap search gets 0 lines to find.
    auto gaps = findGaps(*ws, fingers->lines, fingers->count - 1);
    EXPECT_EQ(gaps->count, 0);
}

TEST(FindGuideLines, FoundLineIsClearedWithABand99ColumnsEachSide) {
    // One pass only (a gap search over the whole range): a bright bar wins,
    // and the grey stripe around it shows where the cleared band ends.
    auto ws = makeWorkspace(1000, 1000);
    fillInts(*ws, 0);
    fillInts(*ws, 300, 0, 700, 126, 50);
    fillInts(*ws, 480, 0, 520, kRasterHeight, 255);
    const LineSegment wide[2] = {boundingLine(-200, -200), boundingLine(1200, 1200)};
    auto found = findGaps(*ws, wide, 1);
    ASSERT_EQ(found->count, 1);
    const int top = static_cast<int>(found->lines[0].x1);
    const int pivot = static_cast<int>(found->lines[0].x2);
    ASSERT_GE(top, 480);
    ASSERT_LT(top, 520);
    ASSERT_GE(pivot, 480);
    ASSERT_LT(pivot, 520);
    for (const auto& [row, centre] : {std::pair{0, top}, std::pair{125, pivot}}) {
        for (int x = centre - 99; x <= centre + 99; ++x) {
            EXPECT_EQ(byteCell(*ws, x, row), 0) << x << "," << row;
        }
        EXPECT_EQ(byteCell(*ws, centre - 100, row), 50);
        EXPECT_EQ(byteCell(*ws, centre + 100, row), 50);
    }
    // Below the pivot row the scoring raster is the plain copy.
    for (int i = 126 * kRasterWidth; i < kRasterSize; ++i) {
        ASSERT_EQ(ws->byteRaster[i], ws->intRaster[i]);
    }
}

TEST(FindGuideLines, ScoringRasterUsesTheLowestEightBits) {
    auto ws = makeWorkspace(1000, 1000);
    fillInts(*ws, 256 + 240);
    auto fingers = findFingers(*ws);
    EXPECT_EQ(byteCell(*ws, 999, 249), 15);
    auto gaps = findGaps(*ws, fingers->lines, -1);
    EXPECT_EQ(byteCell(*ws, 999, 249), 240);
}

TEST(FindGuideLines, SeveralBarsGiveSortedSeparatedLines) {
    auto ws = makeWorkspace(1000, 1000);
    drawBars(*ws);
    auto fingers = findFingers(*ws);
    ASSERT_EQ(fingers->count, 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(::testing::Message() << "line " << i);
        // Sorted by x at row 125, although found in another order.
        EXPECT_GE(fingers->lines[i].x1, kBars[i].first);
        EXPECT_LT(fingers->lines[i].x1, kBars[i].end);
        EXPECT_GE(fingers->lines[i].x2, kBars[i].first);
        EXPECT_LT(fingers->lines[i].x2, kBars[i].end);
    }
    expectSeparated(fingers->lines, 4);
}

struct StrokeCase {
    const char* name;
    int firstX;  // stroke centre at row 0
    int lastX;   // stroke centre at row 125
    int halfWidth;
};

void PrintTo(const StrokeCase& c, std::ostream* out) { *out << c.name; }

class TemptingStroke : public ::testing::TestWithParam<StrokeCase> {};

// A black vertical bar wins the first pass; its band is cleared, and what is
// left of a grey stroke is best covered by a line that would cross the bar's
// line or end within 62 columns of it. Later passes must pick other lines.
TEST_P(TemptingStroke, LaterLinesNeitherCrossNorCrowdEarlierOnes) {
    const StrokeCase c = GetParam();
    auto ws = makeWorkspace(1000, 2000);  // slant unit 200
    fillInts(*ws, 255);
    fillInts(*ws, 480, 0, 520, kRasterHeight, 0);
    for (int r = 0; r <= 125; ++r) {
        const int centre = c.firstX + ((c.lastX - c.firstX) * r) / 125;
        fillInts(*ws, centre - c.halfWidth, r, centre + c.halfWidth, r + 1, 60);
    }
    auto fingers = findFingers(*ws);
    ASSERT_GE(fingers->count, 2);
    expectSeparated(fingers->lines, fingers->count);
}

INSTANTIATE_TEST_SUITE_P(
    Strokes, TemptingStroke,
    ::testing::Values(StrokeCase{"crossing", 310, 690, 10},
                      StrokeCase{"nearPivot", 727, 527, 15}),
    [](const ::testing::TestParamInfo<StrokeCase>& info) { return info.param.name; });

TEST(FindGuideLines, GapLinesLieBetweenNeighbouringFingerLines) {
    auto ws = makeWorkspace(1000, 1000);
    drawBars(*ws);
    auto fingers = findFingers(*ws);
    ASSERT_EQ(fingers->count, 4);
    auto gaps = findGaps(*ws, fingers->lines, fingers->count - 1);
    ASSERT_EQ(gaps->count, 3);
    EXPECT_EQ(gaps->returned, 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(::testing::Message() << "gap " << i);
        const LineSegment& gap = gaps->lines[i];
        EXPECT_GE(gap.x2, fingers->lines[i].x2);
        EXPECT_LT(gap.x2, fingers->lines[i + 1].x2);
        EXPECT_GE(gap.x1, fingers->lines[i].x1);
        EXPECT_LT(gap.x1, fingers->lines[i + 1].x1);
        // On the bright background, not on a bar.
        EXPECT_GE(gap.x2, kBars[i].end);
        EXPECT_LT(gap.x2, kBars[i + 1].first);
    }
    // The gap search refilled the scoring raster uninverted.
    for (int i = 126 * kRasterWidth; i < kRasterSize; ++i) {
        ASSERT_EQ(ws->byteRaster[i], ws->intRaster[i]);
    }
}


TEST(FindGuideLines, EmptyGapIntervalEndsTheGapSearch) {
    auto ws = makeWorkspace(1000, 1000);
    fillInts(*ws, 200);
    const LineSegment bounds[4] = {boundingLine(100, 100), boundingLine(300, 300),
                                   boundingLine(320, 300), boundingLine(700, 700)};
    auto gaps = findGaps(*ws, bounds, 3);
    ASSERT_EQ(gaps->count, 1);
    EXPECT_GE(gaps->lines[0].x2, 100);
    EXPECT_LT(gaps->lines[0].x2, 300);

    // The same three intervals with room in the middle one give three.
    const LineSegment open[4] = {boundingLine(100, 100), boundingLine(300, 300),
                                 boundingLine(500, 500), boundingLine(700, 700)};
    EXPECT_EQ(findGaps(*ws, open, 3)->count, 3);
}

TEST(FindGuideLines, GapIntervalWithoutBrightnessEndsTheGapSearch) {
    auto ws = makeWorkspace(1000, 1000);
    fillInts(*ws, 200);
    fillInts(*ws, 0, 0, 320, kRasterHeight, 0);
    const LineSegment bounds[3] = {boundingLine(50, 50), boundingLine(300, 300),
                                   boundingLine(700, 700)};
    EXPECT_EQ(findGaps(*ws, bounds, 2)->count, 0);
    // The bright interval alone finds its line.
    EXPECT_EQ(findGaps(*ws, bounds + 1, 1)->count, 1);
}

TEST(FindGuideLines, GapPivotRangeIsClippedToTheSearchRange) {
    // Bounding lines beyond 62 and 938 do not widen the pivot range.
    auto ws = makeWorkspace(1000, 1000);
    fillInts(*ws, 0);
    fillInts(*ws, 0, 0, 40, kRasterHeight, 255);
    fillInts(*ws, 960, 0, kRasterWidth, kRasterHeight, 255);
    const LineSegment bounds[2] = {boundingLine(-200, -200), boundingLine(1200, 1200)};
    auto gaps = findGaps(*ws, bounds, 1);
    ASSERT_EQ(gaps->count, 1);
    EXPECT_GE(gaps->lines[0].x2, 62);
    EXPECT_LT(gaps->lines[0].x2, 938);
}

TEST(FindGuideLines, PassWithoutALineEndsTheSearch) {
    // One dark pixel at row 0, column 477. Pass 0 (slant 25) only has tops
    // at 6 mod 31 and none of its lines reaches it; pass 1 (slant 50) would
    // score it through the line from pivot 465 to top 477, but the search
    // has already ended.
    auto ws = makeWorkspace(1000, 250);
    fillInts(*ws, 255);
    cell(*ws, 477, 0) = 0;
    auto fingers = findFingers(*ws);
    EXPECT_EQ(fingers->count, 0);
    EXPECT_GT(scoreLine(477, 465, *ws, 0), 0);
}

TEST(FindGuideLines, SlantUnitIsFormedLeftToRight) {
    // For a 1500 x 1500 input (6 * 25) * (1000 / 1500) gives 100, while
    // 6 * (25 * (1000 / 1500)) would truncate to 99. With 100 the tops of
    // the grid around pivot 496 include 489, where a single dark pixel sits
    // at row 0; with 99 no top of any pivot is at 489.
    auto ws = makeWorkspace(1500, 1500);
    fillInts(*ws, 255);
    cell(*ws, 489, 0) = 0;
    auto fingers = findFingers(*ws);
    ASSERT_EQ(fingers->count, 1);
    EXPECT_EQ(fingers->lines[0].x1, 489);
    EXPECT_EQ(fingers->lines[0].x2, 496);
}

TEST(FindGuideLines, TracksAreTheLinesInInputPixels) {
    auto ws = makeWorkspace(1200, 1500);
    drawBars(*ws);
    auto result = std::make_unique<GuideResult>();
    // A point inside the new vertical range survives the refit, one below
    // it is dropped.
    result->tracks[0].pointCount = 2;
    result->tracks[0].points[0] = TrackPoint{1, 800};
    result->tracks[0].points[1] = TrackPoint{2, 700};
    findGuideLines(*ws, result->tracks.get(), result->lines, nullptr, &result->count, 4);
    ASSERT_EQ(result->count, 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(::testing::Message() << "track " << i);
        const LineSegment& line = result->lines[i];
        const LineSegment& track = result->tracks[i].segment;
        EXPECT_EQ(track.x1, line.x1 * ws->scaleX);
        EXPECT_EQ(track.y1, 0);
        EXPECT_EQ(track.x2, line.x2 * ws->scaleX);
        EXPECT_EQ(track.y2, 125 * ws->scaleY);
        EXPECT_EQ(track.y2, 750);
        EXPECT_EQ(track.halfWidth, 0);
        LineSegment expected{};
        buildLineSegment(line.x1 * 1.2, 0, line.x2 * 1.2, 750, 0, expected);
        EXPECT_EQ(track.length, expected.length);
        EXPECT_EQ(track.c, expected.c);
    }
    ASSERT_EQ(result->tracks[0].pointCount, 1);
    EXPECT_EQ(result->tracks[0].points[0].y, 700);
}

}  // namespace
}  // namespace talvik
