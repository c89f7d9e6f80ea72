#include "tracing/fill_background.h"

#include <cstdint>
#include <cstring>

#include "tracing/row_bits.h"

namespace talvik {

namespace {

constexpr uint8_t kDark = 0;
constexpr uint8_t kBright = 1;
constexpr uint8_t kReached = 3;

void push(SpanQueue& queue, int32_t startX, int32_t endX, int32_t row) {
    // The capacity is chosen so that the flood can never fill the ring (see
    // kSpanQueueCapacity), so no span is ever overwritten.
    queue.spans[queue.tail] = Span{startX, endX, row};
    queue.tail = (queue.tail + 1) % kSpanQueueCapacity;
}

Span pop(SpanQueue& queue) {
    const Span span = queue.spans[queue.head];
    queue.head = (queue.head + 1) % kSpanQueueCapacity;
    return span;
}

void drawFrame(uint8_t* bytes, uint8_t outer, bool withCorridors) {
    uint8_t* first = bytes;
    uint8_t* last = bytes + (kRasterHeight - 1) * kRasterWidth;
    for (int x = 0; x < kRasterWidth; ++x) {
        first[x] = outer;
        last[x] = outer;
        if (withCorridors) {
            first[kRasterWidth + x] = kBright;
            last[-kRasterWidth + x] = kBright;
        }
    }
    // Columns after rows, so the column writes win at the crossings.
    for (int r = 0; r < kRasterHeight; ++r) {
        uint8_t* row = bytes + r * kRasterWidth;
        row[0] = outer;
        row[kRasterWidth - 1] = outer;
        if (withCorridors) {
            row[1] = kBright;
            row[kRasterWidth - 2] = kBright;
        }
    }
}

// Marks bright bytes from column x to the right; returns the last marked.
int markRight(uint8_t* row, int x) {
    while (x < kRasterWidth && row[x] == kBright) {
        row[x] = kReached;
        ++x;
    }
    return x - 1;
}

}  // namespace

void fillBackgroundReference(DetectionWorkspace& workspace) {
    uint8_t* bytes = workspace.byteRaster;
    SpanQueue& queue = workspace.spanQueue;

    drawFrame(bytes, kDark, true);
    for (int x = 1; x <= kRasterWidth - 2; ++x) {
        bytes[kRasterWidth + x] = kReached;
    }

    queue.head = 0;
    queue.tail = 0;
    push(queue, 1, kRasterWidth - 2, 2);

    // The flood only queues the row below a reached run: it spreads sideways
    // and away from row 0, never back toward it.
    while (queue.head != queue.tail) {
        const Span span = pop(queue);
        const int r = span.row;
        const int s = span.startX;
        const int e = span.endX;
        uint8_t* row = bytes + r * kRasterWidth;

        int runStart;
        int runEnd;
        if (row[s] == kBright) {
            int left = s;
            while (left >= 0 && row[left] == kBright) {
                row[left] = kReached;
                --left;
            }
            runStart = left + 1;
            runEnd = markRight(row, s + 1);
        } else {
            int p = s + 1;
            while (p <= e && row[p] != kBright) {
                ++p;
            }
            if (p > e) {
                continue;
            }
            runStart = p;
            runEnd = markRight(row, p);
        }

        for (;;) {
            if (r < kRasterHeight - 1) {
                push(queue, runStart, runEnd, r + 1);
            }
            int p = runEnd + 1;
            while (p <= e && row[p] != kBright) {
                ++p;
            }
            if (p > e) {
                break;
            }
            runStart = p;
            runEnd = markRight(row, p);
        }
    }

    drawFrame(bytes, kReached, false);
    for (int i = 0; i < kRasterSize; ++i) {
        bytes[i] = bytes[i] == kReached ? kBright : kDark;
    }
}

// The flood without its queue. The queue takes the spans row after row
// (every span it holds for row r + 1 was queued while row r was taken), and a
// span of row r + 1 marks the bright runs of that row that share a column
// with it; so the reached part of a row is exactly its bright runs that share
// a column with the reached part of the row above, and row 1's corridor
// (columns 1 to 998) is reached to begin with. In bits: the runs of the
// bright bits that hold a bit of the row above.
void fillBackground(DetectionWorkspace& workspace) {
    const TracingKernels& kernels = *workspace.tracingKernels;
    uint8_t* bytes = workspace.byteRaster;
    drawFrame(bytes, kDark, true);

    RowBits reached{};
    for (int x = 1; x <= kRasterWidth - 2; ++x) {
        reached.words[x / 64] |= uint64_t{1} << (x % 64);
    }
    // Row 1 ends as its corridor plus the frame columns: all bright.
    std::memset(bytes + kRasterWidth, kBright, kRasterWidth);
    for (int r = 2; r < kRasterHeight; ++r) {
        uint8_t* row = bytes + r * kRasterWidth;
        const RowBits bright = bitsEqualTo(kernels, row, kBright);
        RowBits seeds;
        for (int w = 0; w < kRowWords; ++w) {
            seeds.words[w] = bright.words[w] & reached.words[w];
        }
        reached = anyBit(seeds) ? runsHolding(bright, seeds) : RowBits{};
        if (r == kRasterHeight - 1) {
            break;
        }
        // A byte that held the reached mark before the flood blocks it like
        // any other, and ends bright like the reached ones.
        RowBits ends = bitsEqualTo(kernels, row, kReached);
        for (int w = 0; w < kRowWords; ++w) {
            ends.words[w] |= reached.words[w];
        }
        // The frame columns 0 and 999 end bright whatever they held.
        bytesFromBits(kernels, ends, kBright, kDark, row);
        row[0] = kBright;
        row[kRasterWidth - 1] = kBright;
    }
    // Rows 0 and 249 are frame in full.
    std::memset(bytes, kBright, kRasterWidth);
    std::memset(bytes + (kRasterHeight - 1) * kRasterWidth, kBright, kRasterWidth);
}

}  // namespace talvik
