#include "preparation/find_guide_lines.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/simd_level.h"

#if TALVIK_HAVE_SSE2
#include <immintrin.h>
#endif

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

#if TALVIK_HAVE_SSE2

// The same sixteen cells at a time: the low byte of each cell, inverted as
// 255 - v = v ^ 255, and the smallest of them. The raster's size is a
// multiple of sixteen.
int fillScoringRasterSse2(DetectionWorkspace& workspace, bool inverted) {
    static_assert(kRasterSize % 16 == 0);
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    const __m128i flip = _mm_set1_epi8(inverted ? static_cast<char>(0xFF) : 0);
    __m128i smallest = _mm_set1_epi8(static_cast<char>(0xFF));
    const int32_t* cells = workspace.intRaster;
    for (int i = 0; i < kRasterSize; i += 16) {
        __m128i low[4];
        for (int q = 0; q < 4; ++q) {
            low[q] = _mm_and_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + i + 4 * q)), lowByte);
        }
        // Values 0 ... 255 pass both packs unchanged.
        const __m128i bytes = _mm_xor_si128(
            _mm_packus_epi16(_mm_packs_epi32(low[0], low[1]), _mm_packs_epi32(low[2], low[3])),
            flip);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(workspace.byteRaster + i), bytes);
        smallest = _mm_min_epu8(smallest, bytes);
    }
    alignas(16) uint8_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), smallest);
    int floorValue = 255;
    for (const uint8_t lane : lanes) {
        floorValue = lane < floorValue ? lane : floorValue;
    }
    return floorValue;
}

#endif  // TALVIK_HAVE_SSE2

int fillScoringRasterWith(SimdLevel level, DetectionWorkspace& workspace, bool inverted) {
#if TALVIK_HAVE_SSE2
    if (level != SimdLevel::Plain) {
        return fillScoringRasterSse2(workspace, inverted);
    }
#else
    (void)level;
#endif
    return fillScoringRaster(workspace, inverted);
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

namespace {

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
PassBest searchPassPlain(const DetectionWorkspace& workspace, const LineSegment* lines,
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

// The scores of lines that share their slant: top - pivot is the same for
// every lane, so all lanes take the same steps of the digital walk and the
// same length, and only their columns differ. Each lane's sum is formed in
// the order of scoreLine. pivots ascend.
void scoreSameSlant(const DetectionWorkspace& workspace, int64_t slant, const int* pivots,
                    int laneCount, int floorValue, double* raw) {
    const uint8_t* raster = workspace.byteRaster;
    const double r = workspace.scaleX * workspace.invScaleY;
    const double r2 = r * r;
    double sums[kMaxPivots];
    for (int l = 0; l < laneCount; ++l) {
        sums[l] = pixelValue(raster, pivots[l], kPivotRow, floorValue);
    }
    const int64_t firstPivot = pivots[0];
    const int64_t lastPivot = pivots[laneCount - 1];
    // An outside pixel adds weight * floorValue, the same product for every
    // lane; with floorValue 0 it adds +0, which changes no sum (every sum is
    // at least 0).
    const auto addStep = [&](int row, int64_t offset) {
        const double weight = rowWeight(row);
        if (lastPivot + offset < 0 || firstPivot + offset >= kRasterWidth) {
            if (floorValue != 0) {
                const double outside = weight * floorValue;
                for (int l = 0; l < laneCount; ++l) {
                    sums[l] += outside;
                }
            }
            return;
        }
        if (firstPivot + offset >= 0 && lastPivot + offset < kRasterWidth) {
            const uint8_t* line = raster + row * kRasterWidth + offset;
            for (int l = 0; l < laneCount; ++l) {
                sums[l] += weight * line[pivots[l]];
            }
            return;
        }
        for (int l = 0; l < laneCount; ++l) {
            sums[l] += weight * pixelValue(raster, pivots[l] + offset, row, floorValue);
        }
    };

    const int64_t dx = slant < 0 ? -slant : slant;
    const int64_t step = slant >= 0 ? 1 : -1;
    int64_t n = 0;
    int64_t xs = 0;
    int64_t ys = 0;
    int row = kPivotRow;
    int64_t offset = 0;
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
                offset += step;
                ++xs;
                e += 2 * dx - 2 * kPivotRow;
            } else {
                e += 2 * dx;
            }
            --row;
            addStep(row, offset);
            ++n;
            ++ys;
        }
    } else {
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
            offset += step;
            addStep(row, offset);
            ++n;
            ++xs;
        }
    }
    for (int l = 0; l < laneCount; ++l) {
        raw[l] = n >= 1 ? sums[l] / static_cast<double>(n) : sums[l];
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

// The copy lives in the workspace's run grid, which holds nothing before
// the tracing stages write it (378 kB would crowd a thread's stack).
struct PaddedRaster {
    uint8_t* bytes;

    const uint8_t* row(int r) const { return bytes + r * kPaddedWidth + kPadding; }
};

static_assert(static_cast<size_t>(kPaddedWidth) * kPaddedRows <=
              sizeof(DetectionWorkspace::runGrid));

PaddedRaster paddedRaster(DetectionWorkspace& workspace) {
    return PaddedRaster{reinterpret_cast<uint8_t*>(workspace.runGrid)};
}

void padRaster(PaddedRaster& padded, int floorValue) {
    for (int r = 0; r < kPaddedRows; ++r) {
        uint8_t* line = padded.bytes + r * kPaddedWidth;
        std::memset(line, floorValue, kPadding);
        std::memset(line + kPadding + kRasterWidth, floorValue, kPadding);
    }
}

// Brings the copy's middle up to date with byteRaster (the bands cleared by
// the passes before).
void refreshRaster(PaddedRaster& padded, const uint8_t* raster) {
    for (int r = 0; r < kPaddedRows; ++r) {
        std::memcpy(padded.bytes + r * kPaddedWidth + kPadding, raster + r * kRasterWidth,
                    kRasterWidth);
    }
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

#if TALVIK_HAVE_SSE2

// 2 V lanes from lane firstLane on, in V registers of two.
template <int V>
void scoreSlantSse2(const DetectionWorkspace& workspace, int64_t slant, int p0,
                    int firstLane, int realLanes, int floorValue, const PaddedRaster& padded,
                    double* raw) {
    const int lane0 = p0 + 31 * firstLane;
    const int64_t spanFirst = lane0;
    const int64_t spanLast = lane0 + 31 * static_cast<int64_t>(realLanes - 1);
    __m128d acc[V];
    {
        const uint8_t* line = padded.row(kPivotRow) + lane0;
        for (int v = 0; v < V; ++v) {
            acc[v] = _mm_set_pd(line[31 * (2 * v + 1)], line[31 * (2 * v)]);
        }
    }
    SlantWalk walk(workspace, slant);
    int row;
    int64_t offset;
    while (walk.next(row, offset)) {
        const double weight = rowWeight(row);
        if (allLanesOutside(spanFirst, spanLast, offset)) {
            if (floorValue != 0) {
                const __m128d outside = _mm_set1_pd(weight * floorValue);
                for (int v = 0; v < V; ++v) {
                    acc[v] = _mm_add_pd(acc[v], outside);
                }
            }
            continue;
        }
        const uint8_t* line = padded.row(row) + lane0 + offset;
        const __m128d w = _mm_set1_pd(weight);
        for (int v = 0; v < V; ++v) {
            const __m128d values = _mm_cvtepi32_pd(
                _mm_unpacklo_epi32(_mm_cvtsi32_si128(line[31 * (2 * v)]),
                                   _mm_cvtsi32_si128(line[31 * (2 * v + 1)])));
            acc[v] = _mm_add_pd(acc[v], _mm_mul_pd(w, values));
        }
    }
    const int64_t n = walk.steps();
    const __m128d count = _mm_set1_pd(static_cast<double>(n));
    for (int v = 0; v < V; ++v) {
        _mm_storeu_pd(raw + 2 * v, n >= 1 ? _mm_div_pd(acc[v], count) : acc[v]);
    }
}

void scoreSlantSse2Lanes(const DetectionWorkspace& workspace, int64_t slant, int p0,
                         int firstLane, int realLanes, int floorValue,
                         const PaddedRaster& padded, double* raw) {
    if (realLanes <= 4) {
        scoreSlantSse2<2>(workspace, slant, p0, firstLane, realLanes, floorValue, padded, raw);
    } else if (realLanes <= 8) {
        scoreSlantSse2<4>(workspace, slant, p0, firstLane, realLanes, floorValue, padded, raw);
    } else {
        scoreSlantSse2<8>(workspace, slant, p0, firstLane, realLanes, floorValue, padded, raw);
    }
}

#endif  // TALVIK_HAVE_SSE2

#if TALVIK_HAVE_AVX2_DISPATCH

// 4 V lanes in V registers of four.
template <int V>
__attribute__((target("avx2"))) void scoreSlantAvx2(const DetectionWorkspace& workspace,
                                                    int64_t slant, int p0, int realLanes,
                                                    int floorValue, const PaddedRaster& padded,
                                                    double* raw) {
    const int64_t spanFirst = p0;
    const int64_t spanLast = p0 + 31 * static_cast<int64_t>(realLanes - 1);
    __m256d acc[V];
    {
        const uint8_t* line = padded.row(kPivotRow) + p0;
        for (int v = 0; v < V; ++v) {
            acc[v] = _mm256_cvtepi32_pd(_mm_setr_epi32(line[31 * (4 * v)], line[31 * (4 * v + 1)],
                                                       line[31 * (4 * v + 2)],
                                                       line[31 * (4 * v + 3)]));
        }
    }
    SlantWalk walk(workspace, slant);
    int row;
    int64_t offset;
    while (walk.next(row, offset)) {
        const double weight = rowWeight(row);
        if (allLanesOutside(spanFirst, spanLast, offset)) {
            if (floorValue != 0) {
                const __m256d outside = _mm256_set1_pd(weight * floorValue);
                for (int v = 0; v < V; ++v) {
                    acc[v] = _mm256_add_pd(acc[v], outside);
                }
            }
            continue;
        }
        const uint8_t* line = padded.row(row) + p0 + offset;
        const __m256d w = _mm256_set1_pd(weight);
        for (int v = 0; v < V; ++v) {
            const __m256d values = _mm256_cvtepi32_pd(
                _mm_setr_epi32(line[31 * (4 * v)], line[31 * (4 * v + 1)],
                               line[31 * (4 * v + 2)], line[31 * (4 * v + 3)]));
            acc[v] = _mm256_add_pd(acc[v], _mm256_mul_pd(w, values));
        }
    }
    const int64_t n = walk.steps();
    const __m256d count = _mm256_set1_pd(static_cast<double>(n));
    for (int v = 0; v < V; ++v) {
        _mm256_storeu_pd(raw + 4 * v, n >= 1 ? _mm256_div_pd(acc[v], count) : acc[v]);
    }
}

#endif  // TALVIK_HAVE_AVX2_DISPATCH

// Raw scores of every pivot of the pass for one slant, through the level.
void scorePivotsOfSlant(SimdLevel level, const DetectionWorkspace& workspace, int64_t slant,
                        const int* pivots, int count, int floorValue, const PaddedRaster& padded,
                        double* raw) {
    switch (level) {
#if TALVIK_HAVE_AVX2_DISPATCH
    case SimdLevel::Avx2:
        if (count <= 8) {
            scoreSlantAvx2<2>(workspace, slant, pivots[0], count, floorValue, padded, raw);
        } else if (count <= 16) {
            scoreSlantAvx2<4>(workspace, slant, pivots[0], count, floorValue, padded, raw);
        } else {
            scoreSlantAvx2<8>(workspace, slant, pivots[0], count, floorValue, padded, raw);
        }
        return;
#endif
#if TALVIK_HAVE_SSE2
    case SimdLevel::Sse2:
        scoreSlantSse2Lanes(workspace, slant, pivots[0], 0, count < 16 ? count : 16,
                            floorValue, padded, raw);
        if (count > 16) {
            scoreSlantSse2Lanes(workspace, slant, pivots[0], 16, count - 16, floorValue,
                                padded, raw + 16);
        }
        return;
#endif
    default:
        (void)padded;
        scoreSameSlant(workspace, slant, pivots, count, floorValue, raw);
        return;
    }
}

// The same choice as searchPassPlain. The lines are taken slant by slant,
// top - pivot ascending, so that each pivot still sees its tops in
// ascending order; each pivot keeps its own first best, and the pivots'
// bests are then compared in pivot order. Both ways pick the first line in
// grid order among those with the highest score.
PassBest searchPassBatched(SimdLevel level, const DetectionWorkspace& workspace,
                           const LineSegment* lines, int found, int m, int firstPivot,
                           int endPivot, const LineSegment* left, const LineSegment* right,
                           int floorValue, const PaddedRaster& padded) {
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
        scorePivotsOfSlant(level, workspace, slant, pivots, count, floorValue, padded, raw);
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

void clearBandPlain(int bestPivot, int bestTop, DetectionWorkspace& workspace) {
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
// clearBandPlain, cleared once each.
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

int searchGuideLines(bool batched, SimdLevel level, DetectionWorkspace& workspace, TrackRecord* tracks,
                     LineSegment* lines, const LineSegment* boundingLines,
                     int32_t* countOut, int requested) {
    const int floorValue = fillScoringRasterWith(batched ? level : SimdLevel::Plain, workspace,
                                                 requested == kFingerRequest);

    // The vector levels read a padded copy of the upper rows.
    PaddedRaster padded{nullptr};
    const bool copies = batched && level != SimdLevel::Plain;
    if (copies && requested > 0) {
        padded = paddedRaster(workspace);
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

        if (copies) {
            refreshRaster(padded, workspace.byteRaster);
        }
        const PassBest best =
            batched ? searchPassBatched(level, workspace, lines, k, m, firstPivot, endPivot, left,
                                        right, floorValue, padded)
                    : searchPassPlain(workspace, lines, k, m, firstPivot, endPivot, left, right,
                                      floorValue);
        if (best.score == 0) {
            break;
        }
        if (batched) {
            clearBandRuns(best.pivot, best.top, workspace);
        } else {
            clearBandPlain(best.pivot, best.top, workspace);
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
    return searchGuideLines(true, bestSimdLevel(), workspace, tracks, lines, boundingLines,
                            countOut, requested);
}

int findGuideLinesWith(SimdLevel level, DetectionWorkspace& workspace, TrackRecord* tracks,
                       LineSegment* lines, const LineSegment* boundingLines,
                       int32_t* countOut, int requested) {
    if (!simdLevelAvailable(level)) {
        level = SimdLevel::Plain;
    }
    return searchGuideLines(true, level, workspace, tracks, lines, boundingLines, countOut,
                            requested);
}

int findGuideLinesPlain(DetectionWorkspace& workspace, TrackRecord* tracks,
                        LineSegment* lines, const LineSegment* boundingLines,
                        int32_t* countOut, int requested) {
    return searchGuideLines(false, SimdLevel::Plain, workspace, tracks, lines, boundingLines, countOut,
                            requested);
}

}  // namespace talvik
