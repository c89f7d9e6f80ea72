#include "tracing/fill_background.h"

#include <cstdint>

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

void fillBackground(DetectionWorkspace& workspace) {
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

}  // namespace talvik
