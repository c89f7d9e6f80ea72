#include "tracing/binarize_with_growth.h"

#include <cmath>
#include <cstdint>

#include <cstring>

#include "tracing/tracing_kernels.h"
#include "tracing/row_bits.h"

namespace talvik {

namespace {

constexpr int kHalfRows = kRasterHeight / 2;  // rows 0..124 and 125..249
constexpr double kHalfPixels = static_cast<double>(kHalfRows) * kRasterWidth;

double meanOfRows(const int32_t* intRaster, int firstRow, int rowCount) {
    // Every value is read as unsigned; 125000 values of at most 255 stay far
    // below 2^53, so the integer sum converts to double exactly.
    uint64_t sum = 0;
    const int begin = firstRow * kRasterWidth;
    const int end = (firstRow + rowCount) * kRasterWidth;
    for (int i = begin; i < end; ++i) {
        sum += static_cast<uint32_t>(intRaster[i]);
    }
    return static_cast<double>(sum) / kHalfPixels;
}

double intensity(const int32_t* intRaster, int index) {
    return static_cast<double>(static_cast<uint32_t>(intRaster[index]));
}

// Grows the dark runs of one line of pixels (a row, or the part of a column
// inside one half) into neighbours darker than the threshold. position(i)
// is base + i * stride for i in 0..count-1. The first pixel of the line is
// never reached by backward growth: a row's column 0 and a half's top row
// change only through growth along the other direction.
void growLine(DetectionWorkspace& workspace, int base, int stride, int count,
              double threshold) {
    uint8_t* bytes = workspace.byteRaster;
    const int32_t* values = workspace.intRaster;
    auto at = [&](int i) { return base + i * stride; };

    int position = 0;
    while (position < count) {
        int s = position;
        while (s < count && bytes[at(s)] != 0) {
            ++s;
        }
        if (s == count) {
            return;
        }
        int e = s + 1;
        while (e < count && bytes[at(e)] == 0) {
            ++e;
        }
        for (int p = s - 1; p > 0; --p) {
            if (bytes[at(p)] == 0 || intensity(values, at(p)) >= threshold) {
                break;
            }
            bytes[at(p)] = 0;
        }
        int p = e;
        while (p < count) {
            if (bytes[at(p)] == 0 || intensity(values, at(p)) >= threshold) {
                break;
            }
            bytes[at(p)] = 0;
            ++p;
        }
        // The pixel that stopped forward growth is tested again: when it is
        // dark it starts the next run.
        position = p;
    }
}

// Guide lines lie within the raster; clamping only keeps the conversion to
// int defined for values no line can have (and for NaN).
int truncateColumn(double x) {
    if (!(x > -100000.0)) {
        return -100000;
    }
    if (x > 100000.0) {
        return 100000;
    }
    return static_cast<int>(x);
}

}  // namespace

void darkenFingerBand(int xTop, int xBottom, DetectionWorkspace& workspace) {
    uint8_t* bytes = workspace.byteRaster;
    // 64-bit so that the distance and the error terms cannot overflow for
    // any pair of ints.
    const int64_t top = xTop;
    const int64_t bottom = xBottom;
    const int64_t step = bottom >= top ? 1 : -1;
    const int64_t n = bottom >= top ? bottom - top : top - bottom;

    bool armed = top >= 0 && top < kRasterWidth && bytes[top] == 0;

    auto visit = [&](int64_t r, int64_t x) {
        // The 30-pixel band x-15..x+14 must stay within columns 1..998.
        if (x < 16 || x > 984 || r < 0 || r >= kRasterHeight) {
            return;
        }
        uint8_t* row = bytes + r * kRasterWidth;
        if (row[x] == 0) {
            armed = true;
        }
        if (armed) {
            for (int64_t c = x - 15; c <= x + 14; ++c) {
                row[c] = 0;
            }
        }
    };

    if (n < 125) {
        int64_t x = top;
        int64_t d = 2 * n - 125;
        for (int64_t r = 1; r <= 125; ++r) {
            if (d > 0) {
                d += 2 * n - 250;
                x += step;
            } else {
                d += 2 * n;
            }
            visit(r, x);
        }
    } else {
        int64_t r = 0;
        int64_t x = top;
        int64_t d = 250 - n;
        for (int64_t i = 0; i < n; ++i) {
            x += step;
            if (d > 0) {
                d += 250 - 2 * n;
                r += 1;
            } else {
                d += 250;
            }
            visit(r, x);
        }
    }
}

void binarizeWithGrowthReference(DetectionWorkspace& workspace) {
    const double upperMean = meanOfRows(workspace.intRaster, 0, kHalfRows);
    const double lowerMean = meanOfRows(workspace.intRaster, kHalfRows, kHalfRows);
    const double upperSeed = (0.9 * 0.9) * upperMean;
    const double upperGrowth = 0.9 * upperMean;
    const double lowerSeed = 0.9 * lowerMean;
    const double lowerGrowth = lowerMean;

    for (int r = 0; r < kRasterHeight; ++r) {
        const double seed = r < kHalfRows ? upperSeed : lowerSeed;
        for (int x = 0; x < kRasterWidth; ++x) {
            const int i = r * kRasterWidth + x;
            workspace.byteRaster[i] = intensity(workspace.intRaster, i) >= seed ? 1 : 0;
        }
    }

    const int lineCount = workspace.fingerLineCount < 4 ? workspace.fingerLineCount : 4;
    for (int k = 0; k < lineCount; ++k) {
        darkenFingerBand(truncateColumn(workspace.fingerLines[k].x1),
                         truncateColumn(workspace.fingerLines[k].x2), workspace);
    }

    for (int sweep = 0; sweep < 2; ++sweep) {
        for (int r = 0; r < kHalfRows; ++r) {
            growLine(workspace, r * kRasterWidth, 1, kRasterWidth, upperGrowth);
        }
        for (int r = kHalfRows; r < kRasterHeight; ++r) {
            growLine(workspace, r * kRasterWidth, 1, kRasterWidth, lowerGrowth);
        }
        // Each half of a column grows on its own, so a dark region never
        // spreads vertically across the border between the halves.
        for (int x = 0; x < kRasterWidth; ++x) {
            growLine(workspace, x, kRasterWidth, kHalfRows, upperGrowth);
            growLine(workspace, kHalfRows * kRasterWidth + x, kRasterWidth, kHalfRows,
                     lowerGrowth);
        }
    }
}

namespace {

// The growth on bit masks (row_bits.h), one half of the raster at a time:
// rows grow only within themselves and columns only within their half, so
// the halves never meet.
struct HalfMasks {
    RowBits dark[kHalfRows];      // byte 0
    RowBits growable[kHalfRows];  // intensity below the growth threshold
};

// The integer form of a threshold on values read as unsigned: v >= t holds
// exactly when v >= ceil(t); 2^32 and above admit no value.
uint64_t ceilingOf(double threshold) {
    if (!(threshold > 0)) {
        return 0;
    }
    if (threshold > 4294967295.0) {
        return uint64_t{1} << 32;
    }
    return static_cast<uint64_t>(std::ceil(threshold));
}

// Seeds into byteRaster (1 bright, 0 dark) for the rows of one half; a seed
// of 2^32 admits no value.
void writeSeeds(const TracingKernels& kernels, DetectionWorkspace& workspace, int firstRow,
                uint64_t seed) {
    const int begin = firstRow * kRasterWidth;
    if (seed > 0xFFFFFFFFu) {
        std::memset(workspace.byteRaster + begin, 0, kHalfRows * kRasterWidth);
        return;
    }
    kernels.writeSeeds(workspace.byteRaster + begin, workspace.intRaster + begin,
                       kHalfRows * kRasterWidth, static_cast<uint32_t>(seed));
}

// A growth limit of 2^32 makes every pixel growable.
void loadHalfMasks(const TracingKernels& kernels, const DetectionWorkspace& workspace,
                   int firstRow, uint64_t growth, HalfMasks& masks) {
    for (int r = 0; r < kHalfRows; ++r) {
        const uint8_t* bytes = workspace.byteRaster + (firstRow + r) * kRasterWidth;
        const int32_t* values = workspace.intRaster + (firstRow + r) * kRasterWidth;
        masks.dark[r] = bitsEqualTo(kernels, bytes, 0);
        masks.growable[r] = RowBits{};
        if (growth > 0xFFFFFFFFu) {
            for (int w = 0; w < kRowWords; ++w) {
                masks.growable[r].words[w] = w + 1 < kRowWords ? ~uint64_t{0} : kLastRowWordMask;
            }
            continue;
        }
        kernels.growableBits(values, static_cast<uint32_t>(growth), masks.growable[r].words);
    }
}

void storeHalfMasks(const TracingKernels& kernels, DetectionWorkspace& workspace, int firstRow,
                    const HalfMasks& masks) {
    for (int r = 0; r < kHalfRows; ++r) {
        bytesFromBits(kernels, masks.dark[r], 0, 1,
                      workspace.byteRaster + (firstRow + r) * kRasterWidth);
    }
}

// Horizontal growth of one row: a growable pixel turns dark when its run of
// growable pixels touches a dark pixel on either side, which makes exactly
// the runs of dark-or-growable pixels that hold a dark pixel dark; column 0
// only ever changes through the vertical growth.
void growRowBits(RowBits& dark, const RowBits& growable) {
    if (!anyBit(dark)) {
        return;
    }
    RowBits either;
    for (int w = 0; w < kRowWords; ++w) {
        either.words[w] = dark.words[w] | growable.words[w];
    }
    const uint64_t firstColumn = dark.words[0] & 1;
    dark = runsHolding(either, dark);
    dark.words[0] = (dark.words[0] & ~uint64_t{1}) | firstColumn;
}

// Vertical growth of every column of the half at once: downward from each
// dark pixel through growable pixels, then upward, the half's first row
// changing in neither direction.
void growColumnsBits(HalfMasks& masks) {
    for (int r = 1; r < kHalfRows; ++r) {
        for (int w = 0; w < kRowWords; ++w) {
            masks.dark[r].words[w] |= masks.growable[r].words[w] & masks.dark[r - 1].words[w];
        }
    }
    for (int r = kHalfRows - 2; r >= 1; --r) {
        for (int w = 0; w < kRowWords; ++w) {
            masks.dark[r].words[w] |= masks.growable[r].words[w] & masks.dark[r + 1].words[w];
        }
    }
}

}  // namespace

void binarizeWithGrowth(DetectionWorkspace& workspace) {
    const TracingKernels& kernels = *workspace.tracingKernels;
    // Every value is read as unsigned; 125000 values below 2^32 sum to less
    // than 2^53, so the integer sum converts to double exactly.
    const int halfCells = kHalfRows * kRasterWidth;
    const double upperMean =
        static_cast<double>(kernels.sumUnsignedCells(workspace.intRaster, halfCells)) /
        kHalfPixels;
    const double lowerMean =
        static_cast<double>(
            kernels.sumUnsignedCells(workspace.intRaster + halfCells, halfCells)) /
        kHalfPixels;
    const uint64_t upperSeed = ceilingOf((0.9 * 0.9) * upperMean);
    const uint64_t upperGrowth = ceilingOf(0.9 * upperMean);
    const uint64_t lowerSeed = ceilingOf(0.9 * lowerMean);
    const uint64_t lowerGrowth = ceilingOf(lowerMean);

    writeSeeds(kernels, workspace, 0, upperSeed);
    writeSeeds(kernels, workspace, kHalfRows, lowerSeed);

    const int lineCount = workspace.fingerLineCount < 4 ? workspace.fingerLineCount : 4;
    for (int k = 0; k < lineCount; ++k) {
        darkenFingerBand(truncateColumn(workspace.fingerLines[k].x1),
                         truncateColumn(workspace.fingerLines[k].x2), workspace);
    }

    // 32 kB for one half's masks.
    HalfMasks masks;
    for (int half = 0; half < 2; ++half) {
        const int firstRow = half * kHalfRows;
        loadHalfMasks(kernels, workspace, firstRow, half == 0 ? upperGrowth : lowerGrowth,
                      masks);
        for (int sweep = 0; sweep < 2; ++sweep) {
            for (int r = 0; r < kHalfRows; ++r) {
                growRowBits(masks.dark[r], masks.growable[r]);
            }
            growColumnsBits(masks);
        }
        storeHalfMasks(kernels, workspace, firstRow, masks);
    }
}

uint64_t sumUnsignedCellsReference(const int32_t* cells, int count) {
    uint64_t sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += static_cast<uint32_t>(cells[i]);
    }
    return sum;
}

void writeSeedsReference(uint8_t* bytes, const int32_t* cells, int count, uint32_t seed) {
    for (int i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint32_t>(cells[i]) >= seed ? 1 : 0;
    }
}

void growableBitsReference(const int32_t* cells, uint32_t growth, uint64_t* words) {
    for (int x = 0; x < kRasterWidth; ++x) {
        if (static_cast<uint32_t>(cells[x]) < growth) {
            words[x / 64] |= uint64_t{1} << (x % 64);
        }
    }
}

}  // namespace talvik
