#include "preparation/find_guide_lines.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "preparation/preparation_kernels.h"
#include "preparation/find_guide_lines_kernels.h"

namespace talvik {

namespace {

constexpr int kMinDistance = 62;  // also the smallest pivot searched
constexpr int kPivotEnd = 938;
constexpr int kGridStep = 31;
constexpr int kBandReach = 99;
constexpr int kFingerRequest = 4;

// Slant units beyond this never arise from image sizes the exports accept
// (at most 100 * 32767); the cap only keeps the grid arithmetic, which adds
// up to five units to a pivot, inside the int range for any scale values.
constexpr double kSlantUnitLimit = 16777216;

// Truncation toward zero of a value clamped to [-limit, limit] first, NaN
// giving 0, so that the conversion to int is always defined.
int clampedToInt(double value, double limit) {
    if (value != value) {
        return 0;
    }
    if (value > limit) {
        return static_cast<int>(limit);
    }
    if (value < -limit) {
        return -static_cast<int>(limit);
    }
    return static_cast<int>(value);
}

// Coordinates of bounding lines are whole columns.
int truncColumn(double value) { return clampedToInt(value, 1073741824); }

int slantUnit(const DetectionWorkspace& workspace) {
    return clampedToInt(workspace.scaleY * 25 * workspace.invScaleX, kSlantUnitLimit);
}

bool conflicts(int top, int pivot, const LineSegment& found) {
    if (std::fabs(top - found.x1) < kMinDistance ||
        std::fabs(pivot - found.x2) < kMinDistance) {
        return true;
    }
    return (found.x1 > top && pivot > found.x2) ||
           (found.x1 < top && pivot < found.x2);
}

struct PassBest {
    double score;
    int top;
    int pivot;
};

// The tops of pivot p run from lo up to, not including, hi in steps of 31; in
// gap mode the bounding lines' tops narrow the range.
void topRange(int p, int m, const LineSegment* left, const LineSegment* right, int& lo,
              int& hi) {
    lo = p - m;
    hi = p + m;
    if (left != nullptr) {
        if (lo < left->x1) {
            lo = truncColumn(left->x1);
        }
        if (hi > right->x1) {
            hi = truncColumn(right->x1);
        }
    }
}

bool blockedByFound(int top, int pivot, const LineSegment* lines, int found) {
    for (int f = 0; f < found; ++f) {
        if (conflicts(top, pivot, lines[f])) {
            return true;
        }
    }
    return false;
}

double slantedScore(double raw, int top, int pivot, int m, double centreWeight) {
    return raw * (1 - 0.1 * std::abs(top - pivot) / m) * centreWeight;
}

double centreWeightOf(int p) { return 1 + (500 - std::abs(p - 500)) * 0.002 * 0.2; }

// One line after the other in grid order, pivot ascending, then top
// ascending; a line replaces the best only with a strictly greater score.
PassBest searchPassLineByLine(const DetectionWorkspace& workspace, const LineSegment* lines,
                         int found, int m, int firstPivot, int endPivot,
                         const LineSegment* left, const LineSegment* right, int floorValue) {
    PassBest best{0, 0, 0};
    for (int p = firstPivot; p < endPivot; p += kGridStep) {
        const double centreWeight = centreWeightOf(p);
        int lo;
        int hi;
        topRange(p, m, left, right, lo, hi);
        for (int t = lo; t < hi; t += kGridStep) {
            if (blockedByFound(t, p, lines, found)) {
                continue;
            }
            // Scoring is pure, so a line that conflicts is skipped before it
            // is scored; the winner is the same.
            const double score =
                slantedScore(scoreLine(t, p, workspace, floorValue), t, p, m, centreWeight);
            if (score > best.score) {
                best = PassBest{score, t, p};
            }
        }
    }
    return best;
}

// At most (938 - 62) / 31 + 1 = 29 pivots per pass.
constexpr int kMaxPivots = 32;

}  // namespace

// The scores of lines that share their slant: top - pivot is the same for
// every lane, so all lanes take the same steps of the digital walk and the
// same length, and only their columns differ. Each lane's sum is formed in
// the order of scoreLine. The pixels come from byteRaster itself, so the
// padded copy is not read.
void scoreSlantReference(const DetectionWorkspace& workspace, int64_t slant, const int* pivots,
                         int count, int floorValue, const uint8_t* /*padded*/, double* raw) {
    const uint8_t* raster = workspace.byteRaster;
    double sums[kMaxPivots];
    for (int l = 0; l < count; ++l) {
        sums[l] = pixelValue(raster, pivots[l], kPivotRow, floorValue);
    }
    const int64_t firstPivot = pivots[0];
    const int64_t lastPivot = pivots[count - 1];
    SlantWalk walk(workspace, slant);
    int row;
    int64_t offset;
    while (walk.next(row, offset)) {
        const double weight = rowWeight(row);
        // An outside pixel adds weight * floorValue, the same product for
        // every lane; with floorValue 0 it adds +0, which changes no sum
        // (every sum is at least 0).
        if (allLanesOutside(firstPivot, lastPivot, offset)) {
            if (floorValue != 0) {
                const double outside = weight * floorValue;
                for (int l = 0; l < count; ++l) {
                    sums[l] += outside;
                }
            }
            continue;
        }
        if (firstPivot + offset >= 0 && lastPivot + offset < kRasterWidth) {
            const uint8_t* line = raster + row * kRasterWidth + offset;
            for (int l = 0; l < count; ++l) {
                sums[l] += weight * line[pivots[l]];
            }
            continue;
        }
        for (int l = 0; l < count; ++l) {
            sums[l] += weight * pixelValue(raster, pivots[l] + offset, row, floorValue);
        }
    }
    const int64_t n = walk.steps();
    for (int l = 0; l < count; ++l) {
        raw[l] = n >= 1 ? sums[l] / static_cast<double>(n) : sums[l];
    }
}

int fillScoringRasterReference(const int32_t* cells, uint8_t* bytes, bool inverted) {
    int floorValue = 255;
    for (int i = 0; i < kRasterSize; ++i) {
        const int low = cells[i] & 0xFF;
        const int value = inverted ? 255 - low : low;
        bytes[i] = static_cast<uint8_t>(value);
        if (value < floorValue) {
            floorValue = value;
        }
    }
    return floorValue;
}

namespace {

void padRaster(uint8_t* padded, int floorValue) {
    for (int r = 0; r < kPaddedRows; ++r) {
        uint8_t* line = padded + r * kPaddedWidth;
        std::memset(line, floorValue, kPadding);
        std::memset(line + kPadding + kRasterWidth, floorValue, kPadding);
    }
}

// Brings the copy's middle up to date with byteRaster (the bands cleared by
// the passes before).
void refreshRaster(uint8_t* padded, const uint8_t* raster) {
    for (int r = 0; r < kPaddedRows; ++r) {
        std::memcpy(padded + r * kPaddedWidth + kPadding, raster + r * kRasterWidth,
                    kRasterWidth);
    }
}

// The same choice as searchPassLineByLine. The lines are taken slant by slant,
// top - pivot ascending, so that each pivot still sees its tops in
// ascending order; each pivot keeps its own first best, and the pivots'
// bests are then compared in pivot order. Both ways pick the first line in
// grid order among those with the highest score.
PassBest searchPassBatched(const DetectionWorkspace& workspace, const LineSegment* lines,
                           int found, int m, int firstPivot, int endPivot,
                           const LineSegment* left, const LineSegment* right, int floorValue,
                           const uint8_t* padded) {
    int pivots[kMaxPivots];
    int64_t nextSlant[kMaxPivots];
    int64_t endSlant[kMaxPivots];
    double bestScore[kMaxPivots];
    int bestTop[kMaxPivots];
    int count = 0;
    for (int p = firstPivot; p < endPivot && count < kMaxPivots; p += kGridStep) {
        int lo;
        int hi;
        topRange(p, m, left, right, lo, hi);
        pivots[count] = p;
        nextSlant[count] = static_cast<int64_t>(lo) - p;
        endSlant[count] = static_cast<int64_t>(hi) - p;
        bestScore[count] = 0;
        bestTop[count] = 0;
        ++count;
    }
    if (count == 0) {
        return PassBest{0, 0, 0};
    }

    bool active[kMaxPivots];
    double raw[kLaneSlots];
    for (;;) {
        bool any = false;
        int64_t slant = 0;
        for (int i = 0; i < count; ++i) {
            if (nextSlant[i] < endSlant[i] && (!any || nextSlant[i] < slant)) {
                slant = nextSlant[i];
                any = true;
            }
        }
        if (!any) {
            break;
        }
        bool anyActive = false;
        for (int i = 0; i < count; ++i) {
            active[i] = false;
            if (nextSlant[i] != slant || nextSlant[i] >= endSlant[i]) {
                continue;
            }
            nextSlant[i] += kGridStep;
            const int top = static_cast<int>(pivots[i] + slant);
            active[i] = !blockedByFound(top, pivots[i], lines, found);
            anyActive = anyActive || active[i];
        }
        if (!anyActive) {
            continue;
        }
        // Every pivot is scored; only the lines of this slant count.
        workspace.preparationKernels->scoreSlant(workspace, slant, pivots, count, floorValue, padded, raw);
        for (int i = 0; i < count; ++i) {
            if (!active[i]) {
                continue;
            }
            const int top = static_cast<int>(pivots[i] + slant);
            const double score =
                slantedScore(raw[i], top, pivots[i], m, centreWeightOf(pivots[i]));
            if (score > bestScore[i]) {
                bestScore[i] = score;
                bestTop[i] = top;
            }
        }
    }

    PassBest best{0, 0, 0};
    for (int i = 0; i < count; ++i) {
        if (bestScore[i] > best.score) {
            best = PassBest{bestScore[i], bestTop[i], pivots[i]};
        }
    }
    return best;
}

void clearBandLineByLine(int bestPivot, int bestTop, DetectionWorkspace& workspace) {
    // The unshifted line is cleared twice; clearing is idempotent.
    for (int s = 0; s <= kBandReach; ++s) {
        clearLine(bestPivot + s, bestTop + s, workspace);
    }
    for (int s = 0; s >= -kBandReach; --s) {
        clearLine(bestPivot + s, bestTop + s, workspace);
    }
}

// The shifted lines of a band all take the same steps, so at every step the
// band covers one run of 199 columns of one row: the same pixels as
// clearBandLineByLine, cleared once each.
void clearBandRuns(int bestPivot, int bestTop, DetectionWorkspace& workspace) {
    uint8_t* raster = workspace.byteRaster;
    const auto clearRun = [&](int row, int64_t centre) {
        int64_t from = centre - kBandReach;
        int64_t to = centre + kBandReach;
        if (to < 0 || from >= kRasterWidth) {
            return;
        }
        from = from < 0 ? 0 : from;
        to = to >= kRasterWidth ? kRasterWidth - 1 : to;
        std::memset(raster + row * kRasterWidth + from, 0, static_cast<size_t>(to - from + 1));
    };
    clearRun(0, bestTop);
    const int64_t dx = std::llabs(static_cast<int64_t>(bestPivot) - bestTop);
    const int64_t step = bestPivot >= bestTop ? 1 : -1;
    int64_t x = bestTop;
    if (dx < kPivotRow) {
        int64_t e = 2 * dx - kPivotRow;
        for (int row = 1; row <= kPivotRow; ++row) {
            if (e > 0) {
                x += step;
                e += 2 * dx - 2 * kPivotRow;
            } else {
                e += 2 * dx;
            }
            clearRun(row, x);
        }
    } else {
        int64_t e = 2 * kPivotRow - dx;
        int row = 0;
        for (int64_t i = 0; i < dx; ++i) {
            if (e > 0) {
                ++row;
                e += 2 * kPivotRow - 2 * dx;
            } else {
                e += 2 * kPivotRow;
            }
            x += step;
            clearRun(row, x);
        }
    }
}

// The reference scores one line after the other and clears a band line by
// line; the stage scores the lines of one slant together through the
// kernels, from a padded copy of the upper rows, and clears a band run by
// run.
int searchGuideLines(bool reference, DetectionWorkspace& workspace, TrackRecord* tracks,
                     LineSegment* lines, const LineSegment* boundingLines,
                     int32_t* countOut, int requested) {
    const bool inverted = requested == kFingerRequest;
    const int floorValue =
        reference ? fillScoringRasterReference(workspace.intRaster, workspace.byteRaster, inverted)
                  : workspace.preparationKernels->fillScoringRaster(workspace.intRaster,
                                                         workspace.byteRaster, inverted);
    uint8_t* padded = nullptr;
    if (!reference && requested > 0) {
        padded = workspace.preparationScratch;
        padRaster(padded, floorValue);
    }

    const int m0 = slantUnit(workspace);
    int m = m0;
    int k = 0;
    while (k < requested) {
        // Without bounding lines the pass searches the whole pivot range.
        int firstPivot = kMinDistance;
        int endPivot = kPivotEnd;
        const LineSegment* left = nullptr;
        const LineSegment* right = nullptr;
        if (boundingLines != nullptr) {
            left = &boundingLines[k];
            right = &boundingLines[k + 1];
            if (left->x2 > kMinDistance) {
                firstPivot = truncColumn(left->x2);
            }
            if (right->x2 < kPivotEnd) {
                endPivot = truncColumn(right->x2);
            }
            if (firstPivot >= endPivot) {
                break;
            }
        }

        if (!reference) {
            refreshRaster(padded, workspace.byteRaster);
        }
        const PassBest best =
            reference ? searchPassLineByLine(workspace, lines, k, m, firstPivot, endPivot, left,
                                             right, floorValue)
                      : searchPassBatched(workspace, lines, k, m, firstPivot, endPivot, left,
                                          right, floorValue, padded);
        if (best.score == 0) {
            break;
        }
        if (reference) {
            clearBandLineByLine(best.pivot, best.top, workspace);
        } else {
            clearBandRuns(best.pivot, best.top, workspace);
        }

        // Among equal pivots the newer line goes after the older ones.
        int slot = k;
        while (slot > 0 && lines[slot - 1].x2 > best.pivot) {
            lines[slot] = lines[slot - 1];
            --slot;
        }
        lines[slot].x1 = best.top;
        lines[slot].x2 = best.pivot;

        m += m0;
        ++k;
    }

    const int found = k;
    for (int i = 0; i < found; ++i) {
        LineSegment& line = lines[i];
        buildLineSegment(line.x1, 0, line.x2, kPivotRow, 0, line);
        refitTrack(line.x1 * workspace.scaleX, line.y1 * workspace.scaleY,
                   line.x2 * workspace.scaleX, line.y2 * workspace.scaleY, 0,
                   tracks[i]);
    }
    *countOut = found;
    return found;
}

}  // namespace

int findGuideLines(DetectionWorkspace& workspace, TrackRecord* tracks,
                   LineSegment* lines, const LineSegment* boundingLines,
                   int32_t* countOut, int requested) {
    return searchGuideLines(false, workspace, tracks, lines, boundingLines, countOut, requested);
}

int findGuideLinesReference(DetectionWorkspace& workspace, TrackRecord* tracks,
                            LineSegment* lines, const LineSegment* boundingLines,
                            int32_t* countOut, int requested) {
    return searchGuideLines(true, workspace, tracks, lines, boundingLines, countOut, requested);
}

}  // namespace talvik
