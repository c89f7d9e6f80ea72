// One Segmenter from several threads, which it does not allow: a call that
// finds it in use is a failed result with its message, not a shared context.
#include <gtest/gtest.h>
#include <talvik/talvik.hpp>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "support/images.h"

namespace talvik {
namespace {

TEST(Segmenter, ASecondCallWhileOneRunsIsRefused) {
    const test::GreyImage grey = test::drawHand(640, 800, false);
    const Image image{grey.width, grey.height, grey.pixels};
    Segmenter reference;
    const Result expected = reference.segment(image);
    ASSERT_TRUE(expected.ok());

    Segmenter shared;
    std::atomic<int> ready{0};
    std::vector<std::vector<Result>> results(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < 4) std::this_thread::yield();
            for (int round = 0; round < 6; ++round) results[t].push_back(shared.segment(image));
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::vector<Result>& outcomes : results) {
        for (const Result& result : outcomes) {
            if (result.status == TALVIK_BAD_ARGUMENT) {
                EXPECT_GT(std::strlen(result.message()), 0u);
                EXPECT_FALSE(result.handFound);
                continue;
            }
            ASSERT_TRUE(result.ok());
            EXPECT_EQ(result.palm.pixels, expected.palm.pixels);
            EXPECT_EQ(result.handCode, expected.handCode);
        }
    }
    // Free again once the others are done.
    EXPECT_TRUE(shared.segment(image).ok());
}

}  // namespace
}  // namespace talvik
