#include "tracing/trace_component.h"

#include <cstdint>
#include <cstring>

#include "tracing/tracing_kernels.h"
#include "tracing/build_candidates.h"

namespace talvik {

namespace {

constexpr uint8_t kDark = 0;
constexpr uint8_t kBright = 1;
constexpr uint8_t kTraced = 2;

// Marks dark bytes from column x to the right; returns the last marked.
int markRightByteByByte(uint8_t* row, int x) {
    while (x < kRasterWidth && row[x] == kDark) {
        row[x] = kTraced;
        ++x;
    }
    return x - 1;
}

// Marks the dark byte at x and every dark byte left of it; returns the
// leftmost marked column.
int markLeftByteByByte(uint8_t* row, int x) {
    while (x >= 0 && row[x] == kDark) {
        row[x] = kTraced;
        --x;
    }
    return x + 1;
}

using FindByte = int (*)(const uint8_t* row, int x, int end, bool wantZero);

// The same marks as the reference's, a run at a time.
int markRightFast(FindByte findFrom, uint8_t* row, int x) {
    if (x >= kRasterWidth) {
        return x - 1;
    }
    const int end = findFrom(row, x, kRasterWidth, false);
    std::memset(row + x, kTraced, static_cast<size_t>(end - x));
    return end - 1;
}

int markLeftFast(uint8_t* row, int x) {
    int left = x;
    while (left >= 0 && row[left] == kDark) {
        --left;
    }
    std::memset(row + left + 1, kTraced, static_cast<size_t>(x - left));
    return left + 1;
}

RunRecord runOf(int first, int last) {
    return RunRecord{(first + last) >> 1, (last - first) >> 1};
}

// The trace itself, with the marking of runs and the search for dark bytes
// given; clearedFrom and clearedTo are the rows of rowRunCounts that may be
// nonzero (all rows for the exported function). Returns the rows the trace
// counted as [*countedFrom, *countedTo], empty when countedFrom > countedTo.
template <bool Fast>
void traceWith(int x, int row, DetectionWorkspace& workspace, int clearedFrom, int clearedTo,
               int* countedFrom, int* countedTo) {
    // The fast trace finds runs through the table's byte search.
    const FindByte findFrom = Fast ? workspace.tracingKernels->findByte : nullptr;
    const auto markRight = [findFrom](uint8_t* line, int from) {
        return Fast ? markRightFast(findFrom, line, from) : markRightByteByByte(line, from);
    };
    const auto markLeft = Fast ? markLeftFast : markLeftByteByByte;
    uint8_t* bytes = workspace.byteRaster;
    SpanQueue& queue = workspace.spanQueue;
    for (int r = clearedFrom; r <= clearedTo; ++r) {
        workspace.rowRunCounts[r] = 0;
    }
    queue.head = 0;
    queue.tail = 0;
    *countedFrom = kRasterHeight;
    *countedTo = -1;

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
            const int p = Fast ? findFrom(line, s + 1, e + 1, true)
                               : [&] {
                                     int q = s + 1;
                                     while (q <= e && line[q] != kDark) {
                                         ++q;
                                     }
                                     return q;
                                 }();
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
        *countedFrom = r < *countedFrom ? r : *countedFrom;
        *countedTo = r > *countedTo ? r : *countedTo;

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

}  // namespace

void traceComponent(int x, int row, DetectionWorkspace& workspace) {
    int from;
    int to;
    traceWith<true>(x, row, workspace, 0, kRasterHeight - 1, &from, &to);
}

void traceComponentReference(int x, int row, DetectionWorkspace& workspace) {
    int from;
    int to;
    traceWith<false>(x, row, workspace, 0, kRasterHeight - 1, &from, &to);
}

void scanCandidatesReference(DetectionWorkspace& workspace, TrackRecord* candidates,
                         int32_t* candidateCount) {
    for (int r = kRasterHeight - 1; r >= 1; --r) {
        const uint8_t* line = workspace.byteRaster + r * kRasterWidth;
        for (int x = 0; x < kRasterWidth; ++x) {
            // Tested when reached: earlier traces of this scan mark pixels.
            if (line[x] == kDark) {
                traceComponentReference(x, r, workspace);
                buildCandidates(workspace, candidates, candidateCount);
            }
        }
    }
}

// The same scan, finding dark bytes through the table's byte search. A trace leaves every
// count zero outside the rows it counted, so once all counts are cleared
// each trace clears only the rows the one before it counted, and the
// candidate building reads only the rows just counted; both see exactly
// the counts the reference scan gives them.
void scanCandidates(DetectionWorkspace& workspace, TrackRecord* candidates,
                    int32_t* candidateCount) {
    const FindByte findFrom = workspace.tracingKernels->findByte;
    int dirtyFrom = 0;
    int dirtyTo = kRasterHeight - 1;
    for (int r = kRasterHeight - 1; r >= 1; --r) {
        const uint8_t* line = workspace.byteRaster + r * kRasterWidth;
        int x = 0;
        for (;;) {
            x = findFrom(line, x, kRasterWidth, true);
            if (x >= kRasterWidth) {
                break;
            }
            int from;
            int to;
            traceWith<true>(x, r, workspace, dirtyFrom, dirtyTo, &from, &to);
            dirtyFrom = from;
            dirtyTo = to;
            buildCandidatesInRows(workspace, candidates, candidateCount, from, to);
            ++x;
        }
    }
}

int findByteReference(const uint8_t* row, int x, int end, bool wantZero) {
    for (; x < end; ++x) {
        if ((row[x] == 0) == wantZero) {
            return x;
        }
    }
    return end;
}

}  // namespace talvik
