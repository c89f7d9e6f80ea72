#include "tracing/trace_component.h"

#include <cstdint>

#include "tracing/build_candidates.h"

namespace talvik {

namespace {

constexpr uint8_t kDark = 0;
constexpr uint8_t kBright = 1;
constexpr uint8_t kTraced = 2;

// Marks dark bytes from column x to the right; returns the last marked.
int markRight(uint8_t* row, int x) {
    while (x < kRasterWidth && row[x] == kDark) {
        row[x] = kTraced;
        ++x;
    }
    return x - 1;
}

// Marks the dark byte at x and every dark byte left of it; returns the
// leftmost marked column.
int markLeft(uint8_t* row, int x) {
    while (x >= 0 && row[x] == kDark) {
        row[x] = kTraced;
        --x;
    }
    return x + 1;
}

RunRecord runOf(int first, int last) {
    return RunRecord{(first + last) >> 1, (last - first) >> 1};
}

}  // namespace

void traceComponent(int x, int row, DetectionWorkspace& workspace) {
    uint8_t* bytes = workspace.byteRaster;
    SpanQueue& queue = workspace.spanQueue;
    for (int r = 0; r < kRasterHeight; ++r) {
        workspace.rowRunCounts[r] = 0;
    }
    queue.head = 0;
    queue.tail = 0;

    if (x < 0 || x >= kRasterWidth || row < 0 || row >= kRasterHeight) {
        return;
    }
    uint8_t* seedRow = bytes + row * kRasterWidth;
    if (seedRow[x] != kDark) {
        return;
    }
    const int s0 = markLeft(seedRow, x);
    const int e0 = markRight(seedRow, x + 1);
    // The seed row is not counted, but its run is read by the candidate
    // building as the row just below the counted rows.
    workspace.runGrid[row * kRasterWidth] = runOf(s0, e0);

    // A fork ends the trace, so at most one span is ever pending; the ring
    // needs no wrap-around here.
    queue.spans[queue.tail++] = Span{s0, e0, row - 1};

    while (queue.head != queue.tail) {
        const Span span = queue.spans[queue.head++];
        const int r = span.row;
        // Only a trace seeded in row 1 can queue row -1: above row 0 there
        // is nothing to find.
        if (r < 0) {
            continue;
        }
        const int s = span.startX;
        const int e = span.endX;
        uint8_t* line = bytes + r * kRasterWidth;

        int f0;
        int f1;
        if (line[s] == kDark) {
            f0 = markLeft(line, s);
            f1 = markRight(line, s + 1);
        } else {
            int p = s + 1;
            while (p <= e && line[p] != kDark) {
                ++p;
            }
            if (p > e) {
                continue;
            }
            f0 = p;
            f1 = markRight(line, p);
        }

        queue.spans[queue.tail++] = Span{f0, f1, r - 1};
        const int k = workspace.rowRunCounts[r];
        workspace.runGrid[r * kRasterWidth + k] = runOf(f0, f1);
        workspace.rowRunCounts[r] = k + 1;

        int p = f1 + 1;
        while (p <= e && line[p] != kDark) {
            ++p;
        }
        if (p > e) {
            continue;
        }

        // Fork: the row is cut so that each branch is traced later from its
        // own lowest row, and the run just recorded is taken back.
        markRight(line, p);
        workspace.rowRunCounts[r] = k;
        --queue.tail;
        for (int c = f0; c <= e; ++c) {
            line[c] = kBright;
        }
    }
}

void scanCandidates(DetectionWorkspace& workspace, TrackRecord* candidates,
                    int32_t* candidateCount) {
    for (int r = kRasterHeight - 1; r >= 1; --r) {
        const uint8_t* line = workspace.byteRaster + r * kRasterWidth;
        for (int x = 0; x < kRasterWidth; ++x) {
            // Tested when reached: earlier traces of this scan mark pixels.
            if (line[x] == kDark) {
                traceComponent(x, r, workspace);
                buildCandidates(workspace, candidates, candidateCount);
            }
        }
    }
}

}  // namespace talvik
