/*
 * Spreads the images of a batch over worker threads and gives their reports to the caller in input
 * order. Workers draw indices from a shared counter, make each report outside the lock and put it
 * into the slot of its index; the calling thread sleeps on one condition variable, takes the
 * unbroken run of filled slots and reports it with the lock released. One mutex guards the slots
 * and the counts of finished images and working threads. Because a drawn index is carried through
 * to a report, a batch stopped early still yields a run from 0 without gaps. The counts gathered
 * on the way become the closing summary line.
 */
#include "batch/batch_runner.h"

#include <signal.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/interruption.h"
#include "batch/memory_budget.h"

namespace talvik::cli {
namespace {

// Every image allocates and frees blocks of its own size (the file, its
// pixels, the palm). By default the allocator returns such blocks to the
// system and maps them anew, so that each image costs thousands of page
// faults, on which parallel workers contend; keeping freed blocks up to
// 32 MB for reuse removes them, for a few image sizes of memory per worker.
void keepFreedImageBlocks() {
#if defined(__GLIBC__)
    // Blocks below 32 MB now come from the heap instead of a mapping of their own, which a free
    // would unmap at once.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // Without this the heap would shrink again as soon as its top is free; now that waits until
    // more than 512 MB are free there.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
}

// One line on stderr, redrawn in place. Only the calling thread uses it, so it needs no lock, and
// it must be cleared before other output is written to the terminal.
class ProgressBar {
public:
    // A single image needs no bar.
    explicit ProgressBar(size_t total)
        : total_(total), shown_(total > 1 && isatty(STDERR_FILENO) != 0) {}

    void draw(size_t done) {
        if (!shown_) {
            return;
        }
        constexpr size_t kWidth = 30;
        // done must not exceed total_, or the unsigned subtraction below would wrap. With 7 of 20
        // done, 7 * 30 / 20 gives 10 marks and 20 dots.
        const size_t filled = total_ == 0 ? kWidth : done * kWidth / total_;
        std::string bar(filled, '#');
        bar.append(kWidth - filled, '.');
        std::fprintf(stderr, "\r[%s] %zu/%zu", bar.c_str(), done, total_);
        std::fflush(stderr);
        visible_ = true;
    }

    void clear() {
        if (shown_ && visible_) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
            visible_ = false;
        }
    }

private:
    size_t total_;
    bool shown_;
    bool visible_ = false;
};

}  // namespace

BatchCounts runBatch(size_t count, int threads,
                     const std::function<ImageReport(Segmenter&, size_t)>& work,
                     const std::function<void(size_t, const ImageReport&)>& report,
                     bool progress, const BatchOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    if (count == 0) {
        return BatchCounts();
    }
    // The test for less than 1 comes before the conversion to size_t, where a negative number
    // would turn huge. 8 threads for 3 images give 3 workers.
    const size_t workers = std::max<size_t>(1, std::min<size_t>(count, threads < 1 ? 1 : threads));
    if (workers > 1) {
        keepFreedImageBlocks();
    }

    // One segmenter per worker, each reused for every image that worker
    // takes: a context is 21 MB, too much to build per image.
    std::vector<Segmenter> segmenters;
    // The workers hold references to these elements, so the vector must not grow once threads run.
    segmenters.reserve(workers);
    for (size_t i = 0; i < workers; ++i) {
        segmenters.emplace_back();
    }

    // A filled slot is a report made but not yet handed back.
    std::vector<std::optional<ImageReport>> reports(count);
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<size_t> next{0};
    std::atomic<bool> stopping{false};
    size_t finished = 0;
    size_t working = 0;  // workers that have not yet returned

    // The contexts are memory of the batch too.
    if (options.budget != nullptr) {
        options.budget->setAside(kContextBytes * workers);
    }
    // Declared after the flag, the mutex and the condition variable its callback uses, so it is
    // destroyed before them.
    std::optional<InterruptWatch> interrupts;
    if (options.interruptible) {
        interrupts.emplace([&] {
            stopping = true;
            std::lock_guard<std::mutex> lock(mutex);
            changed.notify_all();
        });
    }

    const auto worker = [&](Segmenter& segmenter) {
        for (;;) {
            if (stopping) {
                break;
            }
            // Each index goes to exactly one worker. The stop flag is looked at before drawing,
            // never between drawing and reporting, which would leave a gap the calling thread
            // takes for the end.
            const size_t i = next.fetch_add(1);
            if (i >= count) {
                break;
            }
            ImageReport result;
            if (!segmenter.valid()) {
                result.error = "out of memory for a segmentation context";
            } else {
                // Only what was acquired goes back: an estimate that threw
                // holds nothing, and giving back for it would free another
                // image's place.
                std::optional<MemoryBudget::Reservation> reserved;
                try {
                    // acquire may wait here, so the mutex must not be held: the others need it to
                    // store their reports.
                    if (options.budget != nullptr && options.estimate) {
                        reserved = options.budget->acquire(options.estimate(i));
                    }
                    result = work(segmenter, i);
                } catch (const std::exception& e) {
                    result = ImageReport();
                    result.error = e.what();
                }
                if (reserved) {
                    options.budget->release(*reserved);
                }
            }
            std::lock_guard<std::mutex> lock(mutex);
            reports[i] = std::move(result);
            ++finished;
            // Waking one thread is enough, as only the calling thread waits on this variable.
            changed.notify_one();
        }
        std::lock_guard<std::mutex> lock(mutex);
        --working;
        changed.notify_one();
    };

    std::vector<std::thread> pool;
    pool.reserve(workers);
    for (size_t i = 0; i < workers; ++i) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Counted before the thread starts, so that its own decrement cannot meet a zero and
            // wrap.
            ++working;
        }
        try {
            pool.emplace_back(worker, std::ref(segmenters[i]));
        } catch (const std::system_error&) {
            // The thread never ran and will not sign off itself; left counted, working would stay
            // above 0 and a stopped batch would wait for ever.
            std::lock_guard<std::mutex> lock(mutex);
            --working;
            break;  // run on the threads there are
        }
    }
    // Not even one thread could be started: the calling thread does all the work first and the
    // loop below then finds the reports ready. The inner scope frees the mutex, which the worker
    // locks again.
    if (pool.empty()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++working;
        }
        worker(segmenters[0]);
    }

    BatchCounts counts;
    // A total of 0 keeps the bar hidden.
    ProgressBar bar(progress ? count : 0);
    size_t handedBack = 0;
    size_t done = 0;
    bar.draw(0);
    bool ended = false;
    while (handedBack < count && !ended) {
        std::vector<std::pair<size_t, ImageReport>> ready;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // A finished image wakes the loop even when it is not next in line, so that the bar
            // moves on. The loop condition keeps handedBack below count, so the slot exists.
            changed.wait(lock, [&] {
                return finished != done || reports[handedBack].has_value() || working == 0;
            });
            // If images finish in the order 2, 0, 1, the first wake hands back nothing, the second
            // image 0, and the third images 1 and 2.
            while (handedBack < count && reports[handedBack].has_value()) {
                ready.emplace_back(handedBack, std::move(*reports[handedBack]));
                reports[handedBack].reset();
                ++handedBack;
            }
            done = finished;
            // Stopped early: every image a worker took has been reported
            // once no worker is left.
            ended = working == 0 && (handedBack == count || !reports[handedBack].has_value());
        }
        if (!ready.empty()) {
            bar.clear();
        }
        // The lock is released by now, so a slow report callback does not hold up the workers.
        for (const auto& [index, item] : ready) {
            switch (item.outcome) {
                case Outcome::Segmented:
                    ++counts.segmented;
                    break;
                case Outcome::NoHand: ++counts.noHand; break;
                case Outcome::Failed: ++counts.failed; break;
                case Outcome::Unreadable: ++counts.unreadable; break;
            }
            counts.review += needsReview(item) ? 1 : 0;
            report(index, item);
        }
        if (handedBack < count && !ended) {
            bar.draw(done);
        }
    }
    bar.clear();
    // The last report can arrive before its worker has returned, and the workers still use the
    // locals of this function.
    for (std::thread& thread : pool) {
        thread.join();
    }
    // The size of the batch, not the number reported; the two differ after an early stop.
    counts.total = count;
    if (interrupts && stopping) {
        counts.interrupted = interrupts->signal();
    }
    counts.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return counts;
}

std::string summaryLine(const BatchCounts& counts, const std::string& noun) {
    // The images reported, which the rate is based on too. 3 images in 2 seconds give 1.5
    // images/s.
    const size_t total = counts.segmented + counts.noHand + counts.failed + counts.unreadable;
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.1f", counts.seconds > 0 ? total / counts.seconds : 0.0);
    std::string body;
    for (const Outcome outcome : kOutcomes) {
        const size_t count = outcome == Outcome::Segmented ? counts.segmented
                             : outcome == Outcome::NoHand  ? counts.noHand
                             : outcome == Outcome::Failed  ? counts.failed
                                                           : counts.unreadable;
        body += std::to_string(count) + " " + statusWord(outcome) + ", ";
    }
    body += std::to_string(counts.review) + " to review, " + rate + " " + noun + "s/s";
    if (counts.interrupted != 0) {
        const char* name = counts.interrupted == SIGINT    ? "SIGINT"
                           : counts.interrupted == SIGTERM ? "SIGTERM"
                                                           : "a signal";
        return std::string("interrupted by ") + name + " after " + std::to_string(total) + " of " +
               std::to_string(counts.total) + " " + noun + "s: " + body;
    }
    return std::to_string(total) + " " + noun + (total == 1 ? ": " : "s: ") + body;
}

}  // namespace talvik::cli
