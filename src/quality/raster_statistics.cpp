/*
 * Reduces the stretched grey raster and the hand mask to a few numbers by reading both on one
 * fixed grid. One pass fills two grey histograms, for the whole raster and its border band, and
 * sums the greys under hand and background separately; percentiles, means and shares follow from
 * these. A second function maps mask samples into image coordinates and measures how much of a
 * rectangle is hand. Neither function keeps state between calls.
 */
#include "quality/raster_statistics.h"

#include <cstddef>

#include "quality/grey_statistics.h"

namespace talvik {
namespace {

constexpr int kColumns = 1000;
constexpr int kRows = 250;
constexpr int kStepX = 4;
constexpr int kStepY = 4;
// The border band: 8 rows at the top and bottom (two rows of samples), 24
// columns at each side, about the same share of each side of the stretched
// image.
constexpr int kBandRows = 8;
constexpr int kBandColumns = 24;
constexpr uint8_t kBackground = 1;

}  // namespace

void measureRaster(const uint8_t* workRaster, int rowLength, const uint8_t* mask,
                   RasterStatistics& out) {
    GreyHistogram all;
    GreyHistogram border;
    // The histograms start with indeterminate counts, so both must be cleared before the first
    // sample is added.
    clearHistogram(all);
    clearHistogram(border);
    uint64_t handSum = 0;
    uint64_t handCount = 0;
    uint64_t backgroundSum = 0;
    uint64_t backgroundCount = 0;
    // Rows 0 to 248 and columns 0 to 996 give 63 x 250 = 15750 samples.
    for (int r = 0; r < kRows; r += kStepY) {
        // The grey raster advances by rowLength, which may exceed 1000, while the mask is packed
        // at exactly 1000 bytes per row.
        const uint8_t* grey = workRaster + static_cast<ptrdiff_t>(r) * rowLength;
        const uint8_t* marks = mask + static_cast<ptrdiff_t>(r) * kColumns;
        // With a step of 4 this picks rows 0, 4, 244 and 248.
        const bool borderRow = r < kBandRows || r >= kRows - kBandRows;
        for (int x = 0; x < kColumns; x += kStepX) {
            const uint8_t v = grey[x];
            addSample(all, v);
            if (borderRow || x < kBandColumns || x >= kColumns - kBandColumns) {
                addSample(border, v);
            }
            if (marks[x] == kBackground) {
                backgroundSum += v;
                ++backgroundCount;
            } else {
                handSum += v;
                ++handCount;
            }
        }
    }
    out.low = histogramPercentile(all, 5);
    out.median = histogramPercentile(all, 50);
    out.high = histogramPercentile(all, 95);
    out.borderMedian = histogramPercentile(border, 50);
    out.borderUpper = histogramPercentile(border, 75);
    // The mask's outermost row and column are the tracing's frame, always
    // background; the probes lie a little further in.
    constexpr int kProbeRow = 3;
    constexpr int kProbeColumn = 6;
    int top = 0;
    int bottom = 0;
    const uint8_t* topRow = mask + static_cast<ptrdiff_t>(kProbeRow) * kColumns;
    const uint8_t* bottomRow = mask + static_cast<ptrdiff_t>(kRows - 1 - kProbeRow) * kColumns;
    for (int x = 0; x < kColumns; x += kStepX) {
        top += topRow[x] != kBackground ? 1 : 0;
        bottom += bottomRow[x] != kBackground ? 1 : 0;
    }
    int left = 0;
    int right = 0;
    // Half the usual row step, so that each side is judged from 125 samples instead of 63; the
    // divisor below uses the same step.
    for (int r = 0; r < kRows; r += kStepY / 2) {
        const uint8_t* marks = mask + static_cast<ptrdiff_t>(r) * kColumns;
        left += marks[kProbeColumn] != kBackground ? 1 : 0;
        right += marks[kColumns - 1 - kProbeColumn] != kBackground ? 1 : 0;
    }
    const double across = static_cast<double>(kColumns / kStepX);
    out.handAtTop = top / across;
    out.handAtBottom = bottom / across;
    out.handAtSides = (left > right ? left : right) / static_cast<double>(kRows / (kStepY / 2));
    // The grid is fixed, so the total is never zero.
    const double total = static_cast<double>(handCount + backgroundCount);
    out.handFraction = static_cast<double>(handCount) / total;
    // A class without samples has no mean: hand then reads as 0 and background as 255.
    out.handGrey = handCount > 0 ? static_cast<double>(handSum) / static_cast<double>(handCount) : 0;
    out.backgroundGrey = backgroundCount > 0 ? static_cast<double>(backgroundSum) /
                                                   static_cast<double>(backgroundCount)
                                             : 255;
}

double measurePalmMask(const uint8_t* mask, double scaleX, double scaleY, const double (&corners)[8]) {
    // Inside: between the lines of each pair of opposite sides, by the
    // projections on the two sides from corner 1.
    const double ox = corners[2], oy = corners[3];
    const double ax = corners[0] - ox, ay = corners[1] - oy;  // towards corner 0
    const double bx = corners[4] - ox, by = corners[5] - oy;  // towards corner 2
    const double aa = ax * ax + ay * ay;
    const double bb = bx * bx + by * by;
    // A side of zero length spans no area; the negated comparisons also catch NaN corners.
    if (!(aa > 0) || !(bb > 0)) return 0;
    uint64_t inside = 0;
    uint64_t hand = 0;
    for (int r = 0; r < kRows; r += kStepY) {
        const uint8_t* marks = mask + static_cast<ptrdiff_t>(r) * kColumns;
        const double y = r * scaleY - oy;
        for (int x = 0; x < kColumns; x += kStepX) {
            const double dx = x * scaleX - ox;
            const double pa = dx * ax + y * ay;
            const double pb = dx * bx + y * by;
            // Comparing the dot products with the squared side lengths avoids a division: for a
            // side of length 100 the limit is 10000, and a point 40 along it gives 4000, so it is
            // inside. Points on the edges count as inside. The test relies on right angles at the
            // corners.
            if (pa < 0 || pa > aa || pb < 0 || pb > bb) continue;
            ++inside;
            hand += marks[x] != kBackground ? 1 : 0;
        }
    }
    return inside > 0 ? static_cast<double>(hand) / static_cast<double>(inside) : 0;
}

}  // namespace talvik
