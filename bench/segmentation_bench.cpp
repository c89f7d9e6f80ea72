// Segmentation time of a palm image, the reference, and of the worst shape
// the calls accept: an image TALVIK_MAX_ASPECT_RATIO times taller than wide,
// where the finger-line search does the most work. The worst shapes report
// their time as a multiple of the reference (times_reference) and fail when
// it is above ten.
#include <benchmark/benchmark.h>
#include <talvik/talvik.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "pipeline/segmentation_context.h"
#include "support/images.h"

namespace {

using talvik::test::GreyImage;

constexpr double kAllowedFactor = 10;

struct Segmentation {
    Talvik_Handle handle = nullptr;
    std::vector<unsigned char> buffer;
    HandCorners corners;
    int done = 0, outWidth = 0, outHeight = 0, handCode = 0, zero = 0;

    explicit Segmentation(const GreyImage& image)
        : buffer(std::max<size_t>(Talvik_maxCutOutBytes(image.width, image.height), 1)) {
        Talvik_initSDK(&handle);
    }
    ~Segmentation() { Talvik_closeSDK(&handle); }

    int run(const GreyImage& image) {
        return Talvik_segment2(handle, image.pixels.data(), image.width, image.height, 0, &done,
                               &corners, buffer.data(), &outWidth, &outHeight, &handCode, &zero,
                               nullptr, nullptr);
    }
};

const GreyImage& referenceImage() {
    static const GreyImage image = talvik::test::drawHand(2000, 2500, false);
    return image;
}

// Seconds of one reference segmentation: the best of several.
double referenceSeconds() {
    static const double seconds = [] {
        Segmentation segmentation(referenceImage());
        double best = 1e9;
        for (int i = 0; i < 7; ++i) {
            const auto start = std::chrono::steady_clock::now();
            segmentation.run(referenceImage());
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            best = std::min(best, took.count());
        }
        return best;
    }();
    return seconds;
}

void segmentImage(benchmark::State& state, const GreyImage& image, bool compare) {
    Segmentation segmentation(image);
    double best = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int status = segmentation.run(image);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
        benchmark::DoNotOptimize(status);
        if (status != TALVIK_OK) {
            state.SkipWithError("the segmentation failed");
            return;
        }
    }
    if (compare) {
        const double factor = best / referenceSeconds();
        state.counters["times_reference"] = factor;
        if (factor > kAllowedFactor) {
            state.SkipWithError("slower than ten times the reference");
        }
    }
}

void BM_ReferencePalm2000x2500(benchmark::State& state) {
    segmentImage(state, referenceImage(), false);
}

// What a call pays for refusing a second call on a context in use: one
// claim and its release, against the reference segmentation of the same run.
void BM_ContextClaim(benchmark::State& state) {
    talvik::SegmentationContext* context = talvik::createContext();
    for (auto _ : state) {
        const talvik::ContextClaim claim(*context);
        benchmark::DoNotOptimize(claim.held());
    }
    talvik::destroyContext(context);
}

constexpr int kLimit = TALVIK_MAX_ASPECT_RATIO;

// 100 x 100 * limit black pixels, among the costliest contents measured at
// the limit: every pass of the finger-line search finds a line, and every
// grid line is scored.
void BM_WorstShapeBlack(benchmark::State& state) {
    static const GreyImage image = talvik::test::makeImage(100, 100 * kLimit, 0);
    segmentImage(state, image, true);
}

// Rows alternately dark and bright at the same shape.
void BM_WorstShapeStripes(benchmark::State& state) {
    static const GreyImage image = [] {
        GreyImage stripes = talvik::test::makeImage(100, 100 * kLimit, 255);
        for (int y = 0; y < stripes.height; y += 2) {
            talvik::test::fillRect(stripes, 0, y, stripes.width, y + 1, 0);
        }
        return stripes;
    }();
    segmentImage(state, image, true);
}

// The same shape at its smallest, 1 x limit: the cost follows the shape, not
// the size.
void BM_WorstShapeOneColumn(benchmark::State& state) {
    static const GreyImage image = talvik::test::makeImage(1, kLimit, 0);
    segmentImage(state, image, true);
}

// A drawn hand squeezed to the limit, 120 x 120 * limit.
void BM_WorstShapeHand(benchmark::State& state) {
    static const GreyImage image = talvik::test::drawHand(120, 120 * kLimit, false);
    segmentImage(state, image, true);
}

}  // namespace

BENCHMARK(BM_ReferencePalm2000x2500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContextClaim)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_WorstShapeBlack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstShapeStripes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstShapeOneColumn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstShapeHand)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
