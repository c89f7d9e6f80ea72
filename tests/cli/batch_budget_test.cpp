// The batch runner's memory budget with estimates that fail: an image whose
// estimate threw holds nothing, so it must not give back a place that
// another image still holds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "batch/batch_runner.h"
#include "batch/memory_budget.h"

namespace talvik::cli_test {
namespace {

TEST(BatchBudget, AFailedEstimateDoesNotLetAnImageThatRunsAloneStartBesideAnother) {
    // Image 0 holds a little and runs for a while; image 1's estimate
    // throws; image 2 asks for more than the images share, so it may only
    // start once image 0 is done.
    cli::MemoryBudget budget(2 * cli::kContextBytes + 100);
    std::atomic<bool> firstRunning{false}, aloneStarted{false}, overlapped{false};
    cli::BatchOptions options;
    options.budget = &budget;
    options.estimate = [](size_t i) -> uint64_t {
        if (i == 1) throw std::runtime_error("no estimate");
        return i == 0 ? 10 : 1000;
    };
    std::vector<std::string> errors(3);
    cli::runBatch(
        3, 2,
        [&](Segmenter&, size_t i) {
            if (i == 0) {
                firstRunning = true;
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
                while (!aloneStarted && std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                firstRunning = false;
            } else if (i == 2) {
                aloneStarted = true;
                if (firstRunning) overlapped = true;
            }
            return cli::ImageReport();
        },
        [&](size_t i, const cli::ImageReport& report) { errors[i] = report.error; }, false, options);
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(errors[1], "no estimate");
    EXPECT_TRUE(errors[0].empty());
    EXPECT_TRUE(errors[2].empty());
}

}  // namespace
}  // namespace talvik::cli_test
