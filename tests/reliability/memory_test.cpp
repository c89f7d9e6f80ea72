// Many segmentations on one context: nothing accumulates. The leak checker
// of the sanitizer build sees any block that is not freed; the resident
// size, measured in the other builds, sees any that is freed too late.
#include <gtest/gtest.h>
#include <talvik/talvik.h>

#include <cstdio>
#include <vector>

#include "reliability/reliability_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define TALVIK_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVIK_TEST_UNDER_ASAN 1
#endif
#endif

namespace talvik::test {
namespace {

#if defined(TALVIK_TEST_UNDER_ASAN)
// The sanitizer keeps freed blocks in quarantine, so the resident size says
// nothing there, and a leak shows after the first call as well as after the
// thousandth; fewer calls keep the sanitizer run short.
constexpr int kCalls = 100;
constexpr bool kMeasureResidentSize = false;
#else
constexpr int kCalls = 1000;
constexpr bool kMeasureResidentSize = true;
#endif

// Resident size in bytes, from /proc; 0 where that cannot be read.
size_t residentBytes() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) {
        return 0;
    }
    unsigned long pages = 0;
    unsigned long resident = 0;
    const int read = std::fscanf(file, "%lu %lu", &pages, &resident);
    std::fclose(file);
    return read == 2 ? resident * 4096 : 0;
}

TEST(Memory, ManySegmentationsOnOneContextLeaveNoGrowth) {
    // A hand (fingers, segments and a cut-out), a blank image (no
    // candidate) and blobs (a cut-out of another size), in turn.
    const std::vector<GreyImage> images = {drawHand(240, 300, false), makeImage(200, 250, 255),
                                           blobImage(300, 280, 5, 30)};
    Talvik_Handle handle = nullptr;
    ASSERT_EQ(Talvik_initSDK(&handle), TALVIK_OK);
    std::vector<Outcome> first;
    for (const GreyImage& image : images) {
        first.push_back(segmentInto(handle, image));
    }
    ASSERT_TRUE(first[0].handFound());
    size_t baseline = 0;
    for (int call = 0; call < kCalls; ++call) {
        if (call == 30) {
            baseline = residentBytes();
        }
        const size_t which = static_cast<size_t>(call) % images.size();
        const Outcome out = segmentInto(handle, images[which]);
        ASSERT_EQ(out.status, TALVIK_OK) << call;
        if (which != 1) {
            ASSERT_TRUE(sameOutcome(out, first[which])) << call;
        }
    }
    const size_t after = residentBytes();
    Talvik_closeSDK(&handle);
    if (kMeasureResidentSize && baseline > 0) {
        // One leaked work raster per call would be 250 MB here.
        EXPECT_LT(after, baseline + 16u * 1024 * 1024)
            << "resident size grew from " << baseline << " to " << after;
    }
}

}  // namespace
}  // namespace talvik::test
