// Runs the images of a batch on worker threads, one segmenter each, and
// hands the reports back in input order on the calling thread, with a
// progress bar on stderr when stderr is a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "batch/process_image.h"

namespace talvik::cli {

class MemoryBudget;

struct BatchCounts {
    size_t segmented = 0;
    size_t review = 0;  // those whose quality asks for review (needsReview)
    size_t noHand = 0;
    size_t failed = 0;
    size_t unreadable = 0;
    double seconds = 0;
    size_t total = 0;     // images in the batch
    int interrupted = 0;  // the signal that stopped the batch early, or 0
};

// What a batch may hold at once. With a budget, worker threads reserve
// estimate(i) bytes before image i (waiting while the others hold too
// much) and give them back when its report is made; the contexts of the
// workers are reserved first. With interruptible, SIGINT and SIGTERM stop
// the batch after the images in flight: the images started are reported,
// and the counts say which signal came.
struct BatchOptions {
    MemoryBudget* budget = nullptr;
    std::function<uint64_t(size_t)> estimate;
    bool interruptible = false;
};

// work(segmenter, i) makes the report of image i on a worker thread;
// report(i, report) receives them on the calling thread in the order
// 0, 1, 2, ..., whatever order the workers finish in. threads is clamped to
// [1, count]. progress false never draws the bar.
BatchCounts runBatch(size_t count, int threads,
                     const std::function<ImageReport(Segmenter&, size_t)>& work,
                     const std::function<void(size_t, const ImageReport&)>& report,
                     bool progress = true, const BatchOptions& options = {});

// "N images: A segmented, B no hand found, C failed, D unreadable, V to review,
// R images/s", V counting the images whose quality asks for review;
// after an interrupt "interrupted by SIGTERM after N of T images: ...".
// A batch of transaction records counts "records", a mixed one "inputs".
std::string summaryLine(const BatchCounts& counts, const std::string& noun = "image");

}  // namespace talvik::cli
