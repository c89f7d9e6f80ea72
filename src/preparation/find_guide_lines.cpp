#include "preparation/find_guide_lines.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace talvik {

namespace {

constexpr int kPivotRow = 125;
constexpr int kMinDistance = 62;  // also the smallest pivot searched
constexpr int kPivotEnd = 938;
constexpr int kGridStep = 31;
constexpr int kBandReach = 99;
constexpr int kFingerRequest = 4;
constexpr double kScoredLength = 15625;  // 125 squared, in row units

// Slant units beyond this never arise from image sizes the exports accept
// (at most 100 * 32767); the cap only keeps the grid arithmetic, which adds
// up to five units to a pivot, inside the int range for any scale values.
constexpr double kSlantUnitLimit = 16777216;

// Coordinates of bounding lines are whole columns; anything stored there is
// clamped before truncation so that the conversion is always defined.
int truncColumn(double value) {
    constexpr double kLimit = 1073741824;
    if (value != value) {
        return 0;
    }
    if (value > kLimit) {
        return static_cast<int>(kLimit);
    }
    if (value < -kLimit) {
        return -static_cast<int>(kLimit);
    }
    return static_cast<int>(value);
}

int slantUnit(const DetectionWorkspace& workspace) {
    const double unit = workspace.scaleY * 25 * workspace.invScaleX;
    if (unit != unit) {
        return 0;
    }
    if (unit > kSlantUnitLimit) {
        return static_cast<int>(kSlantUnitLimit);
    }
    if (unit < -kSlantUnitLimit) {
        return -static_cast<int>(kSlantUnitLimit);
    }
    return static_cast<int>(unit);
}

inline int pixelValue(const uint8_t* raster, int64_t x, int row, int floorValue) {
    if (x < 0 || x >= kRasterWidth) {
        return floorValue;
    }
    return raster[row * kRasterWidth + static_cast<int>(x)];
}

inline double rowWeight(int row) {
    return 1 + 0.032 * (kPivotRow - row);
}

inline void clearPixel(uint8_t* raster, int64_t x, int row) {
    if (x >= 0 && x < kRasterWidth) {
        raster[row * kRasterWidth + static_cast<int>(x)] = 0;
    }
}

bool conflicts(int top, int pivot, const LineSegment& found) {
    if (std::fabs(top - found.x1) < kMinDistance ||
        std::fabs(pivot - found.x2) < kMinDistance) {
        return true;
    }
    return (found.x1 > top && pivot > found.x2) ||
           (found.x1 < top && pivot < found.x2);
}

// Fills byteRaster with the scoring image and returns its smallest value.
int fillScoringRaster(DetectionWorkspace& workspace, bool inverted) {
    int floorValue = 255;
    for (int i = 0; i < kRasterSize; ++i) {
        const int low = workspace.intRaster[i] & 0xFF;
        const int value = inverted ? 255 - low : low;
        workspace.byteRaster[i] = static_cast<uint8_t>(value);
        if (value < floorValue) {
            floorValue = value;
        }
    }
    return floorValue;
}

}  // namespace

double scoreLine(int top, int pivot, const DetectionWorkspace& workspace,
                 int floorValue) {
    const uint8_t* raster = workspace.byteRaster;
    const double r = workspace.scaleX * workspace.invScaleY;
    const double r2 = r * r;

    // 64 bits: the distance between any two ints, and its squares below,
    // must not overflow.
    const int64_t dx = std::llabs(static_cast<int64_t>(top) - pivot);
    const int64_t step = top >= pivot ? 1 : -1;
    double sum = pixelValue(raster, pivot, kPivotRow, floorValue);
    int64_t n = 0;
    int64_t xs = 0;
    int64_t ys = 0;
    int row = kPivotRow;
    int64_t x = pivot;

    // The length is tested before each step with the steps taken so far.
    const auto longEnough = [&]() {
        return r2 * static_cast<double>(xs * xs) + static_cast<double>(ys * ys) >=
               kScoredLength;
    };

    if (dx < kPivotRow) {
        int64_t e = 2 * dx - kPivotRow;
        for (int i = 0; i < kPivotRow; ++i) {
            if (longEnough()) {
                break;
            }
            if (e > 0) {
                x += step;
                ++xs;
                e += 2 * dx - 2 * kPivotRow;
            } else {
                e += 2 * dx;
            }
            --row;
            sum += rowWeight(row) * pixelValue(raster, x, row, floorValue);
            ++n;
            ++ys;
        }
    } else {
        // Bresenham over dx columns takes exactly 125 row steps, so the row
        // never passes row 0.
        int64_t e = 2 * kPivotRow - dx;
        for (int64_t i = 0; i < dx; ++i) {
            if (longEnough()) {
                break;
            }
            if (e > 0) {
                --row;
                ++ys;
                e += 2 * kPivotRow - 2 * dx;
            } else {
                e += 2 * kPivotRow;
            }
            x += step;
            sum += rowWeight(row) * pixelValue(raster, x, row, floorValue);
            ++n;
            ++xs;
        }
    }
    // The pivot pixel is in the sum but not in the count.
    return n >= 1 ? sum / static_cast<double>(n) : sum;
}

void clearLine(int pivot, int top, DetectionWorkspace& workspace) {
    uint8_t* raster = workspace.byteRaster;
    clearPixel(raster, top, 0);

    const int64_t dx = std::llabs(static_cast<int64_t>(pivot) - top);
    const int64_t step = pivot >= top ? 1 : -1;
    int64_t x = top;

    if (dx < kPivotRow) {
        int64_t e = 2 * dx - kPivotRow;
        for (int row = 1; row <= kPivotRow; ++row) {
            if (e > 0) {
                x += step;
                e += 2 * dx - 2 * kPivotRow;
            } else {
                e += 2 * dx;
            }
            clearPixel(raster, x, row);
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
            clearPixel(raster, x, row);
        }
    }
}

int findGuideLines(DetectionWorkspace& workspace, TrackRecord* tracks,
                   LineSegment* lines, const LineSegment* boundingLines,
                   int32_t* countOut, int requested) {
    const int floorValue =
        fillScoringRaster(workspace, requested == kFingerRequest);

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

        double bestScore = 0;
        int bestTop = 0;
        int bestPivot = 0;
        for (int p = firstPivot; p < endPivot; p += kGridStep) {
            const double centreWeight =
                1 + (500 - std::abs(p - 500)) * 0.002 * 0.2;
            int lo = p - m;
            int hi = p + m;
            if (left != nullptr) {
                if (lo < left->x1) {
                    lo = truncColumn(left->x1);
                }
                if (hi > right->x1) {
                    hi = truncColumn(right->x1);
                }
            }
            for (int t = lo; t < hi; t += kGridStep) {
                bool blocked = false;
                for (int f = 0; f < k && !blocked; ++f) {
                    blocked = conflicts(t, p, lines[f]);
                }
                if (blocked) {
                    continue;
                }
                // Scoring is pure, so a line that conflicts is skipped
                // before it is scored; the winner is the same.
                const double score = scoreLine(t, p, workspace, floorValue) *
                                     (1 - 0.1 * std::abs(t - p) / m) *
                                     centreWeight;
                if (score > bestScore) {
                    bestScore = score;
                    bestTop = t;
                    bestPivot = p;
                }
            }
        }
        if (bestScore == 0) {
            break;
        }

        // The unshifted line is cleared twice; clearing is idempotent.
        for (int s = 0; s <= kBandReach; ++s) {
            clearLine(bestPivot + s, bestTop + s, workspace);
        }
        for (int s = 0; s >= -kBandReach; --s) {
            clearLine(bestPivot + s, bestTop + s, workspace);
        }

        // Among equal pivots the newer line goes after the older ones.
        int slot = k;
        while (slot > 0 && lines[slot - 1].x2 > bestPivot) {
            lines[slot] = lines[slot - 1];
            --slot;
        }
        lines[slot].x1 = bestTop;
        lines[slot].x2 = bestPivot;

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

}  // namespace talvik
