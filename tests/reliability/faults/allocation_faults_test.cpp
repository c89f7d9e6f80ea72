// Allocation failures, injected at every heap allocation of a segmentation
// in turn (this program links a copy of the library built with the hooks).
// Each must give the failure status and touch no output; the leak checker
// of the sanitizer build sees whether anything was left behind; and the
// context must give, on its next call, what a fresh context gives.
#include <gtest/gtest.h>
#include <talvik/talvik.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hand/finger_record.h"
#include "pipeline/segment_hand.h"
#include "pipeline/segmentation_context.h"
#include "reliability/reliability_support.h"

namespace talvik::test {
namespace {

// Attempts on the drawn hand with four fingers. Through the exports the
// cut goes straight into the caller's buffer, so the cut-out block is made
// only by the driver's own callers (and for a buffer inside the image).
struct Site {
    const char* what;
    AllocationSite site;
    int expectedAttempts;  // through the exports
    int driverAttempts;    // through the driver with a new block
};

const Site kSites[] = {
    {"work raster", AllocationSite::WorkRaster, 1, 1},
    {"finger records", AllocationSite::FingerRecord, 4, 4},
    {"phalanx segments", AllocationSite::PhalanxSegment, 12, 12},
    {"cut-out", AllocationSite::CutOut, 0, 1},
};

class AllocationFaults : public ::testing::Test {
protected:
    void SetUp() override {
        injectAllocationFailure(AllocationSite::Context, -1);
        reference_ = segmentFresh(hand_);
        ASSERT_TRUE(reference_.handFound());
        blankReference_ = segmentFresh(blank_);
        ASSERT_EQ(blankReference_.status, TALVIK_OK);
    }
    void TearDown() override { injectAllocationFailure(AllocationSite::Context, -1); }

    const GreyImage hand_ = drawHand(320, 400, false);
    const GreyImage other_ = drawHand(300, 420, true);
    const GreyImage blank_ = makeImage(320, 400, 255);
    Outcome reference_;
    Outcome blankReference_;
};

void expectFailedAndUntouched(const Outcome& out) {
    EXPECT_EQ(out.status, TALVIK_FAILED);
    EXPECT_EQ(out.done, 0);
    EXPECT_EQ(out.zero, 0);
    EXPECT_EQ(out.zero2, 0);
    EXPECT_EQ(out.zero3, 0);
    EXPECT_EQ(out.handCode, kUntouchedInt);
    EXPECT_EQ(out.outWidth, kUntouchedInt);
    EXPECT_EQ(out.outHeight, kUntouchedInt);
    EXPECT_TRUE(sameBits(out.corners, untouchedCorners()));
    EXPECT_TRUE(out.tailUntouched());
}

TEST_F(AllocationFaults, EveryAllocationOfASegmentationIsCounted) {
    for (const Site& site : kSites) {
        Talvik_Handle handle = nullptr;
        ASSERT_EQ(Talvik_initSDK(&handle), TALVIK_OK);
        injectAllocationFailure(site.site, -1);
        EXPECT_TRUE(sameOutcome(segmentInto(handle, hand_), reference_));
        EXPECT_EQ(allocationAttempts(site.site), site.expectedAttempts) << site.what;
        Talvik_closeSDK(&handle);
    }
}

TEST_F(AllocationFaults, EachFailureIsReportedAndTheContextRecovers) {
    for (const Site& site : kSites) {
        for (int index = 0; index < site.expectedAttempts; ++index) {
            SCOPED_TRACE(std::string(site.what) + " " + std::to_string(index));
            // On a fresh context: the next call gives what a fresh context
            // gives, for a hand and, first, for an image without one (which
            // reports the context's last rectangle and hand side).
            for (const bool blankNext : {false, true}) {
                Talvik_Handle handle = nullptr;
                ASSERT_EQ(Talvik_initSDK(&handle), TALVIK_OK);
                injectAllocationFailure(site.site, index);
                expectFailedAndUntouched(segmentInto(handle, hand_));
                injectAllocationFailure(site.site, -1);
                if (blankNext) {
                    EXPECT_TRUE(sameOutcome(segmentInto(handle, blank_), blankReference_));
                }
                EXPECT_TRUE(sameOutcome(segmentInto(handle, hand_), reference_));
                Talvik_closeSDK(&handle);
            }
            // After a completed call: a failing call on another image leaves
            // the completed call's rectangle as what a blank image reports.
            Talvik_Handle handle = nullptr;
            ASSERT_EQ(Talvik_initSDK(&handle), TALVIK_OK);
            const Outcome completed = segmentInto(handle, hand_);
            injectAllocationFailure(site.site, index);
            expectFailedAndUntouched(segmentInto(handle, other_));
            injectAllocationFailure(site.site, -1);
            const Outcome blank = segmentInto(handle, blank_);
            EXPECT_EQ(blank.status, TALVIK_OK);
            EXPECT_FALSE(blank.handFound());
            EXPECT_TRUE(sameBits(blank.corners, completed.corners));
            EXPECT_EQ(blank.handCode, completed.handCode);
            Talvik_closeSDK(&handle);
        }
    }
}

// Inside the library every allocation failure of the driver is -1.
TEST_F(AllocationFaults, TheDriverReportsEveryFailureAsAllocationFailure) {
    for (const Site& site : kSites) {
        SCOPED_TRACE(site.what);
        SegmentationContext* context = createContext();
        ASSERT_NE(context, nullptr);
        uint8_t* cutOut = nullptr;
        int outW = 0;
        int outH = 0;
        injectAllocationFailure(site.site, site.driverAttempts - 1);
        EXPECT_EQ(segmentHand(*context, hand_.pixels.data(), hand_.width, hand_.height, &cutOut,
                              &outW, &outH),
                  talvik::Outcome::NoMemory);
        EXPECT_EQ(cutOut, nullptr);
        EXPECT_EQ(context->fingerCount, 0);
        EXPECT_EQ(context->workRaster, nullptr);
        destroyContext(context);
    }
}

// A host may cut the palm out into the image's own memory: the cut then
// goes into a block first, and without that block nothing is written.
TEST_F(AllocationFaults, ACutOutIntoTheImageItselfTakesABlock) {
    const size_t bound = Talvik_maxCutOutBytes(hand_.width, hand_.height);
    std::vector<uint8_t> shared(std::max(bound, hand_.pixels.size()), kUntouchedByte);
    std::copy(hand_.pixels.begin(), hand_.pixels.end(), shared.begin());
    const std::vector<uint8_t> before = shared;
    Talvik_Handle handle = nullptr;
    ASSERT_EQ(Talvik_initSDK(&handle), TALVIK_OK);
    int done = kUntouchedInt;
    int zero = kUntouchedInt;
    int outWidth = kUntouchedInt;
    int outHeight = kUntouchedInt;
    HandCorners corners = untouchedCorners();

    injectAllocationFailure(AllocationSite::CutOut, 0);
    EXPECT_EQ(Talvik_segment(handle, shared.data(), hand_.width, hand_.height, 0, &done,
                             &corners, shared.data(), &outWidth, &outHeight, &zero),
              TALVIK_FAILED);
    EXPECT_EQ(shared, before);
    EXPECT_EQ(outWidth, kUntouchedInt);
    EXPECT_EQ(outHeight, kUntouchedInt);

    injectAllocationFailure(AllocationSite::CutOut, -1);
    EXPECT_EQ(Talvik_segment(handle, shared.data(), hand_.width, hand_.height, 0, &done,
                             &corners, shared.data(), &outWidth, &outHeight, &zero),
              TALVIK_OK);
    EXPECT_EQ(allocationAttempts(AllocationSite::CutOut), 1);
    ASSERT_EQ(outWidth, reference_.outWidth);
    ASSERT_EQ(outHeight, reference_.outHeight);
    const std::vector<uint8_t> cutOut(
        shared.begin(), shared.begin() + static_cast<std::ptrdiff_t>(outWidth) * outHeight);
    EXPECT_EQ(cutOut, reference_.cutOut());
    Talvik_closeSDK(&handle);
}

TEST_F(AllocationFaults, AContextWithoutMemoryIsANullHandle) {
    Talvik_Handle handle = reinterpret_cast<Talvik_Handle>(&handle);
    injectAllocationFailure(AllocationSite::Context, 0);
    EXPECT_EQ(Talvik_initSDK(&handle), TALVIK_OK);
    EXPECT_EQ(handle, nullptr);
    Outcome out = segmentInto(handle, hand_);
    EXPECT_EQ(out.status, TALVIK_BAD_ARGUMENT);
    Talvik_closeSDK(&handle);
    // The next one gets its memory.
    EXPECT_EQ(Talvik_initSDK(&handle), TALVIK_OK);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(sameOutcome(segmentInto(handle, hand_), reference_));
    Talvik_closeSDK(&handle);
}

}  // namespace
}  // namespace talvik::test
