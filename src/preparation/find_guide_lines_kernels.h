// The kernels of the finger and gap line search, and what they share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/detection_workspace.h"

namespace talvik {

// The reference kernels and the kernels of each level
// (PreparationKernels::fillScoringRaster, AVX2 keeping SSE2's, and
// PreparationKernels::scoreSlant).
int fillScoringRasterReference(const int32_t* cells, uint8_t* bytes, bool inverted);
int fillScoringRasterSse2(const int32_t* cells, uint8_t* bytes, bool inverted);
void scoreSlantReference(const DetectionWorkspace& workspace, int64_t slant, const int* pivots,
                         int count, int floorValue, const uint8_t* padded, double* raw);
void scoreSlantSse2(const DetectionWorkspace& workspace, int64_t slant, const int* pivots,
                    int count, int floorValue, const uint8_t* padded, double* raw);
void scoreSlantAvx2(const DetectionWorkspace& workspace, int64_t slant, const int* pivots,
                    int count, int floorValue, const uint8_t* padded, double* raw);

// Internal linkage: each file, compiled for its own level, keeps its own copy.
namespace {

constexpr int kPivotRow = 125;
constexpr double kScoredLength = 15625;  // 125 squared, in row units

inline double rowWeight(int row) {
    return 1 + 0.032 * (kPivotRow - row);
}

// A pixel of the scoring raster; beyond its columns, the floor value.
inline int pixelValue(const uint8_t* raster, int64_t x, int row, int floorValue) {
    if (x < 0 || x >= kRasterWidth) {
        return floorValue;
    }
    return raster[row * kRasterWidth + static_cast<int>(x)];
}

inline void clearPixel(uint8_t* raster, int64_t x, int row) {
    if (x >= 0 && x < kRasterWidth) {
        raster[row * kRasterWidth + static_cast<int>(x)] = 0;
    }
}

// The vector scorers take every pivot of the pass as a lane, the pivots at
// p0 + 31 l, and read the pixels from a copy of rows 0 to 125 with
// floorValue beyond the raster on both sides, wide enough for every lane of
// a step that touches the raster. Lane l's pixel is then the byte at
// p0 + 31 l + offset of the copy's row, with no test. Lanes beyond the
// pass's pivots only fill the vectors; their sums are not used.
constexpr int kLaneSlots = 32;
constexpr int kPadding = 31 * kLaneSlots;
constexpr int kPaddedWidth = kPadding + kRasterWidth + kPadding;
constexpr int kPaddedRows = kPivotRow + 1;

static_assert(static_cast<size_t>(kPaddedWidth) * kPaddedRows <=
              sizeof(DetectionWorkspace::preparationScratch));

// Row r of the padded copy, at the copy's column 0.
inline const uint8_t* paddedRow(const uint8_t* padded, int r) {
    return padded + r * kPaddedWidth + kPadding;
}

inline bool allLanesOutside(int64_t first, int64_t last, int64_t offset) {
    return last + offset < 0 || first + offset >= kRasterWidth;
}

// The digital walk of scoreLine for one slant, shared by all lanes: next()
// yields the row and the column offset of every pixel after the pivot's,
// testing the length before each step; steps() is the number taken.
class SlantWalk {
public:
    SlantWalk(const DetectionWorkspace& workspace, int64_t slant)
        : dx_(slant < 0 ? -slant : slant), step_(slant >= 0 ? 1 : -1) {
        const double r = workspace.scaleX * workspace.invScaleY;
        r2_ = r * r;
        steep_ = dx_ < kPivotRow;
        e_ = steep_ ? 2 * dx_ - kPivotRow : 2 * kPivotRow - dx_;
        limit_ = steep_ ? kPivotRow : dx_;
    }

    bool next(int& row, int64_t& offset) {
        if (i_ >= limit_ ||
            r2_ * static_cast<double>(xs_ * xs_) + static_cast<double>(ys_ * ys_) >=
                kScoredLength) {
            return false;
        }
        ++i_;
        if (steep_) {
            if (e_ > 0) {
                offset_ += step_;
                ++xs_;
                e_ += 2 * dx_ - 2 * kPivotRow;
            } else {
                e_ += 2 * dx_;
            }
            --row_;
            ++ys_;
        } else {
            if (e_ > 0) {
                --row_;
                ++ys_;
                e_ += 2 * kPivotRow - 2 * dx_;
            } else {
                e_ += 2 * kPivotRow;
            }
            offset_ += step_;
            ++xs_;
        }
        row = row_;
        offset = offset_;
        return true;
    }

    int64_t steps() const { return i_; }

private:
    int64_t dx_;
    int64_t step_;
    double r2_ = 0;
    bool steep_ = true;
    int64_t e_ = 0;
    int64_t limit_ = 0;
    int64_t i_ = 0;
    int64_t xs_ = 0;
    int64_t ys_ = 0;
    int row_ = kPivotRow;
    int64_t offset_ = 0;
};

}  // namespace

}  // namespace talvik
