#include "tracing/clean_runs.h"

#include <cstdint>

#include "tracing/row_bits.h"

namespace talvik {

namespace {

constexpr int kMinRowRun = 20;
constexpr int kMinColumnRun = 5;
constexpr uint8_t kMarked = 2;
constexpr uint8_t kDarkByte = 0;

// Brightens every dark run shorter than minLength along one line of pixels
// at base + i * stride, i in 0..count-1.
void brightenShortRuns(uint8_t* bytes, int base, int stride, int count,
                       int minLength) {
    int i = 0;
    while (i < count) {
        if (bytes[base + i * stride] != 0) {
            ++i;
            continue;
        }
        const int s = i;
        while (i < count && bytes[base + i * stride] == 0) {
            ++i;
        }
        if (i - s < minLength) {
            for (int p = s; p < i; ++p) {
                bytes[base + p * stride] = 1;
            }
        }
    }
}

}  // namespace

void removeShortDarkRunsReference(DetectionWorkspace& workspace) {
    uint8_t* bytes = workspace.byteRaster;
    for (int r = 0; r < kRasterHeight; ++r) {
        brightenShortRuns(bytes, r * kRasterWidth, 1, kRasterWidth, kMinRowRun);
    }
    // The column pass sees what the row pass left.
    for (int x = 0; x < kRasterWidth; ++x) {
        brightenShortRuns(bytes, x, kRasterWidth, kRasterHeight, kMinColumnRun);
    }
}

namespace {

// Marks the bright pixels at each edge of one row that are darker than the
// mean across the edge. runStart holds runCount run starts and the end
// column; the runs were measured before any mark is written.
void markRowEdges(uint8_t* row, const int32_t* values, const int* runStart,
                  const uint8_t* runValue, int runCount) {
    auto grey = [&](int x) {
        return static_cast<double>(static_cast<uint32_t>(values[x]));
    };
    for (int k = 1; k < runCount; ++k) {
        const int b = runStart[k];
        const int p = (b - runStart[k - 1]) >> 1;
        const int h = (runStart[k + 1] - b) >> 1;
        if (p <= 0 || h <= 0) {
            continue;
        }
        uint64_t sum = 0;
        for (int x = b - p; x <= b + h - 1; ++x) {
            sum += static_cast<uint32_t>(values[x]);
        }
        const double mean = static_cast<double>(sum) / static_cast<double>(p + h);
        if (runValue[k] == 0) {
            for (int x = b - 1; x >= b - p + 1; --x) {
                if (!(grey(x) < mean)) {
                    break;
                }
                row[x] = kMarked;
            }
        } else {
            for (int x = b; x <= b + h - 2; ++x) {
                if (!(grey(x) < mean)) {
                    break;
                }
                row[x] = kMarked;
            }
        }
    }
}

}  // namespace

void refineRowEdgesReference(DetectionWorkspace& workspace) {
    for (int r = 0; r < kRasterHeight; ++r) {
        uint8_t* row = workspace.byteRaster + r * kRasterWidth;
        const int32_t* values = workspace.intRaster + r * kRasterWidth;

        // The runs are measured before any mark is written: marks go into the
        // bright run of an edge, which is the previous run of the next edge.
        int runStart[kRasterWidth + 1];
        uint8_t runValue[kRasterWidth];
        int runCount = 0;
        for (int x = 0; x < kRasterWidth; ++x) {
            if (x == 0 || row[x] != row[x - 1]) {
                runStart[runCount] = x;
                runValue[runCount] = row[x];
                ++runCount;
            }
        }
        runStart[runCount] = kRasterWidth;

        markRowEdges(row, values, runStart, runValue, runCount);
    }
}

namespace {

// A multi-word shift of a row toward column 0 (right) or away from it
// (left); bits shifted past either end are lost, 0 fills.
RowBits shiftedTowardZero(const RowBits& row, int by) {
    RowBits out;
    for (int w = 0; w < kRowWords; ++w) {
        const uint64_t next = w + 1 < kRowWords ? row.words[w + 1] : 0;
        out.words[w] = (row.words[w] >> by) | (next << (64 - by));
    }
    return out;
}

RowBits shiftedAwayFromZero(const RowBits& row, int by) {
    RowBits out;
    for (int w = 0; w < kRowWords; ++w) {
        const uint64_t previous = w > 0 ? row.words[w - 1] : 0;
        out.words[w] = (row.words[w] << by) | (previous >> (64 - by));
    }
    out.words[kRowWords - 1] &= kLastRowWordMask;
    return out;
}

RowBits bitAnd(const RowBits& a, const RowBits& b) {
    RowBits out;
    for (int w = 0; w < kRowWords; ++w) {
        out.words[w] = a.words[w] & b.words[w];
    }
    return out;
}

RowBits bitOr(const RowBits& a, const RowBits& b) {
    RowBits out;
    for (int w = 0; w < kRowWords; ++w) {
        out.words[w] = a.words[w] | b.words[w];
    }
    return out;
}

// The dark bits of a row that lie in runs of at least kMinRowRun: the
// starts of 20 dark bits in a row (x to x + 19 all dark, by doubling
// windows 2, 4, 8, 16 and then 16 + 4), widened back over their 20 bits.
RowBits longRowRuns(const RowBits& dark) {
    RowBits window = bitAnd(dark, shiftedTowardZero(dark, 1));
    window = bitAnd(window, shiftedTowardZero(window, 2));
    window = bitAnd(window, shiftedTowardZero(window, 4));
    window = bitAnd(window, shiftedTowardZero(window, 8));
    window = bitAnd(window, shiftedTowardZero(window, 4));
    RowBits kept = bitOr(window, shiftedAwayFromZero(window, 1));
    kept = bitOr(kept, shiftedAwayFromZero(kept, 2));
    kept = bitOr(kept, shiftedAwayFromZero(kept, 4));
    kept = bitOr(kept, shiftedAwayFromZero(kept, 8));
    kept = bitOr(kept, shiftedAwayFromZero(kept, 4));
    return kept;
}

}  // namespace

// Both cleanings on bit masks, row by row: a dark pixel stays dark when its
// row run is at least 20 long, and then when its column run among the pixels
// kept so is at least 5 long, that is when some window of 5 rows around it
// is dark throughout. The rows below the current one are cleaned along the
// row before the column windows reach them. Only dark bytes change.
void removeShortDarkRuns(DetectionWorkspace& workspace) {
    static_assert(kMinRowRun == 20 && kMinColumnRun == 5);
    const TracingKernels& kernels = *workspace.tracingKernels;
    uint8_t* bytes = workspace.byteRaster;
    constexpr int kRing = 8;
    RowBits dark[kRing];     // dark bits of each row, 0 beyond the raster
    RowBits kept[kRing];     // after the row cleaning
    RowBits windows[kRing];  // rows r to r + 4 all kept
    auto rowAt = [](int r) { return ((r % kRing) + kRing) % kRing; };
    auto loadRow = [&](int r) {
        if (r < kRasterHeight) {
            dark[rowAt(r)] = bitsEqualTo(kernels, bytes + r * kRasterWidth, kDarkByte);
            kept[rowAt(r)] = longRowRuns(dark[rowAt(r)]);
        } else {
            dark[rowAt(r)] = RowBits{};
            kept[rowAt(r)] = RowBits{};
        }
    };
    for (int r = 0; r < kMinColumnRun - 1; ++r) {
        loadRow(r);
    }
    for (int r = 0; r < kRasterHeight; ++r) {
        loadRow(r + kMinColumnRun - 1);
        RowBits window = kept[rowAt(r)];
        for (int k = 1; k < kMinColumnRun; ++k) {
            window = bitAnd(window, kept[rowAt(r + k)]);
        }
        windows[rowAt(r)] = window;
        RowBits stays = window;
        for (int k = 1; k < kMinColumnRun && r - k >= 0; ++k) {
            stays = bitOr(stays, windows[rowAt(r - k)]);
        }
        RowBits brightened;
        for (int w = 0; w < kRowWords; ++w) {
            brightened.words[w] = dark[rowAt(r)].words[w] & ~stays.words[w];
        }
        setBytesOfBits(brightened, 1, bytes + r * kRasterWidth);
    }
}

// Runs found from the row's byte changes, marks written after all runs of
// the row are known, as in the reference pass. A row's marks change only
// that row, so the changes of all rows are found first, in one call.
void refineRowEdges(DetectionWorkspace& workspace) {
    // Bit x - 1 of a row for column x (1 to 999) where the byte differs
    // from the one before it; 32 kB.
    RowBits starts[kRasterHeight];
    static_assert(sizeof(RowBits) == kRowWords * sizeof(uint64_t));
    workspace.tracingKernels->rowChangeBits(workspace.byteRaster, kRasterHeight, starts[0].words);
    for (int r = 0; r < kRasterHeight; ++r) {
        uint8_t* row = workspace.byteRaster + r * kRasterWidth;
        const int32_t* values = workspace.intRaster + r * kRasterWidth;

        // Columns where a run begins: column 0 and every byte that differs
        // from the one before it.
        int runStart[kRasterWidth + 1];
        uint8_t runValue[kRasterWidth];
        int runCount = 0;
        runStart[runCount] = 0;
        runValue[runCount] = row[0];
        ++runCount;
        for (int w = 0; w < kRowWords; ++w) {
            uint64_t bits = starts[r].words[w];
            while (bits != 0) {
                const int x = 64 * w + __builtin_ctzll(bits) + 1;
                runStart[runCount] = x;
                runValue[runCount] = row[x];
                ++runCount;
                bits &= bits - 1;
            }
        }
        runStart[runCount] = kRasterWidth;

        markRowEdges(row, values, runStart, runValue, runCount);
    }
}

void rowChangeBitsReference(const uint8_t* rows, int count, uint64_t* words) {
    for (int r = 0; r < count; ++r) {
        const uint8_t* row = rows + r * kRasterWidth;
        uint64_t* rowWords = words + r * kRowWords;
        for (int w = 0; w < kRowWords; ++w) {
            rowWords[w] = 0;
        }
        for (int x = 1; x < kRasterWidth; ++x) {
            if (row[x] != row[x - 1]) {
                rowWords[(x - 1) / 64] |= uint64_t{1} << ((x - 1) % 64);
            }
        }
    }
}

}  // namespace talvik
