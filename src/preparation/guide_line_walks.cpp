// The digital lines of the line search taken one at a time: the score of a
// line and the clearing of its pixels, as the reference search and the
// band clearing use them.
#include <cstdint>
#include <cstdlib>

#include "preparation/find_guide_lines.h"
#include "preparation/find_guide_lines_kernels.h"

namespace talvik {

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

}  // namespace talvik
