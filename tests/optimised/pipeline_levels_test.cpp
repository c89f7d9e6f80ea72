// Whole segmentations at every instruction level against the reference
// level, byte for byte: the cut-out, the hand rectangle and side, the guide
// lines, the candidates and the fingers, on hands and on inputs that are
// none.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "optimised/raster_fixture.h"
#include "pipeline/kernel_selection.h"
#include "pipeline/segment_hand.h"
#include "pipeline/segmentation_context.h"
#include "support/images.h"

namespace talvik {
namespace {

// Hands the context back through destroyContext instead of delete. unique_ptr skips the call when
// it holds null, so a default Segmentation is destroyed without it.
struct ContextDeleter {
    void operator()(SegmentationContext* context) const { destroyContext(context); }
};
using ContextPtr = std::unique_ptr<SegmentationContext, ContextDeleter>;

// What one segmentation leaves: the outcome, the cut-out and the records a
// host can read.
struct Segmentation {
    Outcome outcome = Outcome::Ok;
    // Stays empty when segmentHand returns no block, so two runs without a cut-out compare equal
    // here and differ only in the other fields.
    std::vector<uint8_t> cutOut;
    int outW = 0;
    int outH = 0;
    // Kept alive with the result because the records and rasters are compared after segmentAt has
    // returned. Owning it makes a Segmentation movable but not copyable.
    ContextPtr context;
};

// Runs one segmentation with the given level selected and a context of its own, so nothing left by
// an earlier run can reach the result. The level is selected before the context is created, which
// puts both creation and segmentation under it.
Segmentation segmentAt(SimdLevel level, const uint8_t* pixels, int width, int height) {
    const SimdLevel before = selectedSimdLevel();
    selectSimdLevel(level);
    Segmentation result;
    result.context.reset(createContext());
    uint8_t* block = nullptr;
    result.outcome =
        segmentHand(*result.context, pixels, width, height, &block, &result.outW, &result.outH);
    // The pixels are copied before the block is released, and the block is the caller's to release
    // with std::free. The cast makes the product of the sides a size_t product.
    if (block != nullptr) {
        result.cutOut.assign(block, block + static_cast<size_t>(result.outW) * result.outH);
        std::free(block);
    }
    // The selection outlives this call, so the caller's level is put back before returning.
    selectSimdLevel(before);
    return result;
}

// Both arrays must hold at least count records; callers assert that the two counts agree before
// passing one of them.
void expectSameTracks(const TrackRecord* a, const TrackRecord* b, int count, const char* what) {
    for (int i = 0; i < count; ++i) {
        // Comparing bytes is stricter than comparing values: any differing bit fails, even where
        // == would call two numbers equal.
        EXPECT_TRUE(test::sameBytes(&a[i].segment, &b[i].segment, sizeof(LineSegment)))
            << what << " " << i;
        // The length of the comparison below comes from a alone, so unequal counts must stop here.
        // ASSERT leaves only this helper; the caller carries on with its next check.
        ASSERT_EQ(a[i].pointCount, b[i].pointCount) << what << " " << i;
        EXPECT_TRUE(test::sameBytes(a[i].points, b[i].points,
                                    sizeof(TrackPoint) * static_cast<size_t>(a[i].pointCount)))
            << what << " " << i;
        EXPECT_EQ(a[i].fingerSlot, b[i].fingerSlot) << what << " " << i;
    }
}

// Both contexts must be non-null. The checks run from the outcome down to the working rasters, and
// a differing count ends them early, because each loop below indexes both sides with the count of
// x.
void expectSameSegmentation(const Segmentation& a, const Segmentation& b) {
    EXPECT_EQ(a.outcome, b.outcome);
    EXPECT_EQ(a.outW, b.outW);
    EXPECT_EQ(a.outH, b.outH);
    EXPECT_EQ(a.cutOut, b.cutOut);
    const SegmentationContext& x = *a.context;
    const SegmentationContext& y = *b.context;
    EXPECT_TRUE(test::sameBytes(&x.handBox, &y.handBox, sizeof x.handBox));
    EXPECT_TRUE(test::sameBytes(&x.handAxis, &y.handAxis, sizeof x.handAxis));
    EXPECT_EQ(x.rightHand, y.rightHand);
    ASSERT_EQ(x.fingerGuideCount, y.fingerGuideCount);
    ASSERT_EQ(x.gapGuideCount, y.gapGuideCount);
    expectSameTracks(x.fingerGuides, y.fingerGuides, x.fingerGuideCount, "finger line");
    expectSameTracks(x.gapGuides, y.gapGuides, x.gapGuideCount, "gap line");
    ASSERT_EQ(x.candidateCount, y.candidateCount);
    expectSameTracks(x.candidates, y.candidates, x.candidateCount, "candidate");
    ASSERT_EQ(x.fingerCount, y.fingerCount);
    for (int f = 0; f < x.fingerCount; ++f) {
        // A single track is passed as an array of one, so the index printed on failure is 0 for
        // every finger.
        expectSameTracks(&x.fingers[f]->track, &y.fingers[f]->track, 1, "finger");
        EXPECT_EQ(x.fingers[f]->fingerCode, y.fingers[f]->fingerCode);
        ASSERT_EQ(x.fingers[f]->segmentCount, y.fingers[f]->segmentCount);
        for (int k = 0; k < x.fingers[f]->segmentCount; ++k) {
            // Fingers and segments are reached through pointers, which differ between two
            // contexts, so the records they point at are compared and not the pointers.
            EXPECT_TRUE(test::sameBytes(&x.fingers[f]->segments[k]->segment,
                                        &y.fingers[f]->segments[k]->segment,
                                        sizeof(LineSegment)));
        }
    }
    // The rasters are compared whole as the last stage left them, which also shows a difference
    // that never reached a record.
    EXPECT_TRUE(test::sameBytes(x.workspace.intRaster, y.workspace.intRaster,
                                sizeof x.workspace.intRaster));
    EXPECT_TRUE(test::sameBytes(x.workspace.byteRaster, y.workspace.byteRaster,
                                sizeof x.workspace.byteRaster));
}

void expectEveryLevelAsReference(const uint8_t* pixels, int width, int height,
                                 const std::string& what) {
    // The reference runs once per image and serves every level. The list of levels starts with the
    // reference too, so its first pass checks that two reference runs on fresh contexts agree.
    const Segmentation reference = segmentAt(SimdLevel::Reference, pixels, width, height);
    for (const SimdLevel level : test::availableLevels()) {
        // Failures are reported at lines inside the shared helpers; the trace adds which image and
        // which level they belong to.
        SCOPED_TRACE(what + ", " + simdLevelName(level));
        expectSameSegmentation(reference, segmentAt(level, pixels, width, height));
    }
}

TEST(PipelineLevels, GoldenHands) {
    for (const char* name : {"right_1200x1500", "left_tilted_1600x2000", "right_band_800x1000",
                             "right_drawn_1200x1500", "right_tall_1200x2800"}) {
        // The file supplies only the input. The expected result is computed at the reference level
        // during the test, so no stored output has to follow a change in the algorithm.
        const test::GreyImage image =
            test::readPgm(test::testDataPath(std::string("golden/") + name + ".pgm"));
        expectEveryLevelAsReference(image.pixels.data(), image.width, image.height, name);
    }
}

// Noise and flat images: no hand, or candidates in odd places, so that
// every stage sees contents the hands do not give it.
TEST(PipelineLevels, NoiseAndFlatImages) {
    // The fixed seed repeats the same noise on each run. One generator serves all sizes, so
    // inserting or reordering a size changes the noise of those after it.
    std::mt19937 generator(71);
    const int sizes[][2] = {{640, 800}, {1000, 250}, {37, 700}, {2000, 2500}};
    for (const auto& size : sizes) {
        const std::vector<uint8_t> noise = test::randomPixels(size[0], size[1], generator);
        expectEveryLevelAsReference(noise.data(), size[0], size[1], "noise");
        for (const uint8_t value : {0, 128, 255}) {
            const std::vector<uint8_t> flat(static_cast<size_t>(size[0]) * size[1], value);
            expectEveryLevelAsReference(flat.data(), size[0], size[1], "flat");
        }
    }
}

// The processor's own list of flags decides whether the AVX-512 level is
// there: a detection that missed it would leave the level unused, one that
// found it without them would crash. Linux only (/proc/cpuinfo).
TEST(PipelineLevels, Avx512FollowsTheProcessorsFlags) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
    }
    if (line.empty() || !simdLevelAvailable(SimdLevel::Sse2)) {
        GTEST_SKIP() << "no x86 kernels, or no /proc/cpuinfo";
    }
    std::istringstream words(line);
    std::set<std::string> flags;
    for (std::string word; words >> word;) {
        flags.insert(word);
    }
    const bool listed =
        flags.count("avx512f") != 0 && flags.count("avx512bw") != 0 && flags.count("avx512vl") != 0;
    EXPECT_EQ(simdLevelAvailable(SimdLevel::Avx512), listed);
    if (!listed) {
        GTEST_SKIP() << "AVX-512 is not available here";
    }
    EXPECT_EQ(bestSimdLevel(), SimdLevel::Avx512);
    EXPECT_EQ(kernelTable(SimdLevel::Avx512).level, SimdLevel::Avx512);
}

// The level a call runs at is the one selected, clamped to what the build
// and the processor have.
TEST(PipelineLevels, SelectionClampsToTheAvailableLevels) {
    const SimdLevel before = selectedSimdLevel();
    EXPECT_EQ(selectSimdLevel(SimdLevel::Reference), SimdLevel::Reference);
    EXPECT_EQ(selectedKernels().level, SimdLevel::Reference);
    EXPECT_EQ(selectSimdLevel(SimdLevel::Avx512), bestSimdLevel());
    EXPECT_EQ(selectedKernels().level, bestSimdLevel());
    EXPECT_EQ(&kernelTable(SimdLevel::Avx512), &kernelTable(bestSimdLevel()));
    // AVX-512 forced off: the best level below it.
    const SimdLevel belowAvx512 =
        simdLevelAvailable(SimdLevel::Avx2) ? SimdLevel::Avx2 : bestSimdLevel();
    EXPECT_EQ(selectSimdLevel(SimdLevel::Avx2), belowAvx512);
    EXPECT_EQ(selectedKernels().level, belowAvx512);
    selectSimdLevel(before);
}

}  // namespace
}  // namespace talvik
