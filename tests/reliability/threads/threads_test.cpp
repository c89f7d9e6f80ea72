// Separate contexts on separate threads at once give the bytes they give one
// after the other. The ThreadSanitizer build of this test looks for races.
#include <gtest/gtest.h>
#include <talvik/talvik.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/segmentation_context.h"
#include "reliability/reliability_support.h"

namespace talvik::test {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 3;

TEST(Threads, EightContextsAtOnceMatchSequentialResults) {
    std::vector<GreyImage> images;
    for (const std::string& name : goldenImageNames()) {
        images.push_back(goldenImage(name));
    }
    images.push_back(drawHand(640, 800, true));
    images.push_back(blobImage(900, 700, 11, 40));
    images.push_back(makeImage(500, 600, 255));
    ASSERT_EQ(images.size(), static_cast<size_t>(kThreads));

    std::vector<Outcome> sequential;
    for (const GreyImage& image : images) {
        sequential.push_back(segmentFresh(image));
        ASSERT_EQ(sequential.back().status, TALVIK_OK);
    }

    // Each thread creates its own context, segments its own image a few
    // times and then the next thread's image, so that every image is
    // segmented on two threads at once at some point.
    std::atomic<int> ready{0};
    std::vector<std::vector<Outcome>> parallel(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Talvik_Handle handle = nullptr;
            Talvik_initSDK(&handle);
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
                std::this_thread::yield();
            }
            for (int round = 0; round < kRounds; ++round) {
                parallel[t].push_back(segmentInto(handle, images[t]));
            }
            parallel[t].push_back(segmentInto(handle, images[(t + 1) % kThreads]));
            Talvik_closeSDK(&handle);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        ASSERT_EQ(parallel[t].size(), static_cast<size_t>(kRounds + 1));
        for (int round = 0; round < kRounds; ++round) {
            EXPECT_TRUE(sameOutcome(parallel[t][round], sequential[t])) << "round " << round;
        }
        // The context's earlier image leaves nothing behind: a blank image
        // after a hand reports the hand's corners, as the header says, so
        // only images that reach the hand analysis are compared here.
        const Outcome& next = parallel[t][kRounds];
        const Outcome& expected = sequential[(t + 1) % kThreads];
        if (expected.handFound()) {
            EXPECT_TRUE(sameOutcome(next, expected));
        }
    }
}

// One handle from several threads, which the interface does not allow: the
// calls that find it in use are refused with TALVIK_BAD_ARGUMENT and touch
// nothing; those that run give the sequential bytes. Before, one call's
// release of its results freed what another was reading.
TEST(Threads, OneHandleInUseRefusesASecondCall) {
    const GreyImage image = drawHand(640, 800, false);
    const Outcome expected = segmentFresh(image);
    ASSERT_EQ(expected.status, TALVIK_OK);

    Talvik_Handle handle = nullptr;
    Talvik_initSDK(&handle);
    ASSERT_NE(handle, nullptr);
    // A call in progress, as another thread would hold it: refused, nothing
    // written, and the handle stays open on a close.
    uint32_t& busy = reinterpret_cast<SegmentationContext*>(handle)->busy;
    busy = 1;
    const Outcome refused = segmentInto(handle, image);
    EXPECT_EQ(refused.status, TALVIK_BAD_ARGUMENT);
    EXPECT_EQ(refused.done, kUntouchedInt);
    EXPECT_EQ(refused.outWidth, kUntouchedInt);
    EXPECT_EQ(refused.handCode, kUntouchedInt);
    Talvik_Handle copy = handle;
    Talvik_closeSDK(&copy);
    EXPECT_EQ(copy, handle);
    busy = 0;
    EXPECT_TRUE(sameOutcome(segmentInto(handle, image), expected));

    std::atomic<int> ready{0};
    std::atomic<int> refusedCalls{0};
    std::vector<std::vector<Outcome>> results(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < 4) {
                std::this_thread::yield();
            }
            for (int round = 0; round < 6; ++round) {
                results[t].push_back(segmentInto(handle, image));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::vector<Outcome>& outcomes : results) {
        for (const Outcome& outcome : outcomes) {
            if (outcome.status == TALVIK_BAD_ARGUMENT) {
                ++refusedCalls;
                EXPECT_EQ(outcome.done, kUntouchedInt);
            } else {
                EXPECT_TRUE(sameOutcome(outcome, expected));
            }
        }
    }
    std::printf("one handle, 4 threads: %d of 24 calls refused\n", refusedCalls.load());
    Talvik_closeSDK(&handle);
    EXPECT_EQ(handle, nullptr);
}

}  // namespace
}  // namespace talvik::test
