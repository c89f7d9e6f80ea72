// What the quality assessment adds to a segmentation: on the synthetic palm
// prints, in one loop, a whole segmentation (stages and cut-out) and then the
// assessment of its result (gathering its inputs from the context, the
// raster measures and the verdict). The counter quality_share is the ratio
// of the medians; the automatic polarity's border sample is timed beside it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "api/quality_inputs.h"
#include "bench_images.h"
#include "pipeline/segment_hand.h"
#include "pipeline/segmentation_context.h"
#include "quality/grey_statistics.h"
#include "quality/quality_record.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_QualityShare(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const talvik::io::GreyImage& image = talvik::bench::palmPrint(width, height);
    talvik::SegmentationContext* context = talvik::createContext();
    std::vector<double> segmentation;
    std::vector<double> quality;
    std::vector<double> polarity;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        uint8_t* cutOut = nullptr;
        int outW = 0;
        int outH = 0;
        talvik::segmentHand(*context, image.pixels.data(), width, height, &cutOut, &outW, &outH);
        segmentation.push_back(secondsSince(start));
        std::free(cutOut);

        start = Clock::now();
        talvik::QualityInputs inputs;
        talvik::gatherQualityInputs(*context, talvik::kNoDeclaredSide, inputs);
        talvik::QualityAssessment assessment;
        talvik::assessQuality(inputs, assessment);
        benchmark::DoNotOptimize(assessment.score);
        quality.push_back(secondsSince(start));

        start = Clock::now();
        benchmark::DoNotOptimize(talvik::imageBorderIsDark(image.pixels.data(), width, height));
        polarity.push_back(secondsSince(start));
        state.SetIterationTime(segmentation.back() + quality.back());
    }
    talvik::destroyContext(context);
    const double s = talvik::bench::median(segmentation);
    const double q = talvik::bench::median(quality);
    const double p = talvik::bench::median(polarity);
    state.counters["segmentation_ms"] = s * 1e3;
    state.counters["quality_us"] = q * 1e6;
    state.counters["quality_share"] = q / s;
    state.counters["polarity_us"] = p * 1e6;
}

}  // namespace

BENCHMARK(BM_QualityShare)
    ->Args({800, 1000})
    ->Args({2000, 2500})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
