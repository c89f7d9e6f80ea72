// End-to-end speed of Talvik_segment on the synthetic palm prints, against
// the memory limit (one copy of the input image plus one copy of its
// cut-out) and against an OpenCV palm pipeline, all measured in the same
// loop so that each ratio compares times taken under the same conditions;
// and the cost of a context.
//
// Counters of BM_EndToEnd: limit_ms and opencv_ms are the medians of the
// copies and of the OpenCV pipeline; x_limit is the median segmentation
// time over limit_ms, x_faster_than_opencv is opencv_ms over the median
// segmentation time. The reported time is the segmentation's.
// The in-loop copy runs on whatever the caches hold; the fair yardstick
// beside it is what a segmentation must move (moved_MB: the image rows the
// rectangle spans, read, and the cut-out, written) at the copy speed this
// machine measured from memory (copy_GBps, a copy far larger than the
// caches): memory_ms, and x_memory the median segmentation time over it.
#include <benchmark/benchmark.h>
#include <talvik/talvik.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench_images.h"
#include "opencv_peer.h"

namespace {

using Clock = std::chrono::steady_clock;
using talvik::bench::median;
using talvik::bench::palmPrint;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Segmenter {
    Talvik_Handle handle = nullptr;
    std::vector<unsigned char> cutOut;
    HandCorners corners{};
    int done = 0;
    int outWidth = 0;
    int outHeight = 0;
    int zero = 0;

    explicit Segmenter(const talvik::io::GreyImage& image)
        : cutOut(Talvik_maxCutOutBytes(image.width, image.height)) {
        Talvik_initSDK(&handle);
    }
    ~Segmenter() { Talvik_closeSDK(&handle); }
    Segmenter(const Segmenter&) = delete;
    Segmenter& operator=(const Segmenter&) = delete;

    int run(const talvik::io::GreyImage& image) {
        return Talvik_segment(handle, image.pixels.data(), image.width, image.height, 0, &done,
                              &corners, cutOut.data(), &outWidth, &outHeight, &zero);
    }
};

// What merely moving the data costs: one copy of the input and one of the
// cut-out, into buffers of their own.
struct MemoryLimit {
    std::vector<unsigned char> imageCopy;
    std::vector<unsigned char> cutOutCopy;

    double run(const talvik::io::GreyImage& image, const Segmenter& segmenter) {
        const size_t cutOutBytes =
            static_cast<size_t>(segmenter.outWidth) * static_cast<size_t>(segmenter.outHeight);
        imageCopy.resize(image.pixels.size());
        cutOutCopy.resize(cutOutBytes);
        const Clock::time_point start = Clock::now();
        std::memcpy(imageCopy.data(), image.pixels.data(), image.pixels.size());
        std::memcpy(cutOutCopy.data(), segmenter.cutOut.data(), cutOutBytes);
        benchmark::ClobberMemory();
        return secondsSince(start);
    }
};

// Bytes per second of a copy from memory into memory: 256 MiB, well beyond
// the caches of any current processor, the best of a few copies once the
// pages are in. Measured once per process.
double memoryCopySpeed() {
    static const double speed = [] {
        const size_t bytes = size_t{256} << 20;
        std::vector<unsigned char> from(bytes, 1);
        std::vector<unsigned char> to(bytes, 2);
        double best = 0;
        for (int run = 0; run < 4; ++run) {
            const Clock::time_point start = Clock::now();
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::ClobberMemory();
            const double took = secondsSince(start);
            best = std::max(best, static_cast<double>(bytes) / took);
        }
        return best;
    }();
    return speed;
}

// The bytes a segmentation must move: the image rows its rectangle spans
// (clipped to the image), read, and the cut-out, written.
double bytesMoved(const talvik::io::GreyImage& image, const Segmenter& segmenter) {
    const HandCorners& c = segmenter.corners;
    const double top = std::min({c.y0, c.y1, c.y2, c.y3});
    const double bottom = std::max({c.y0, c.y1, c.y2, c.y3});
    const double first = std::max(0.0, std::floor(top));
    const double last = std::min(static_cast<double>(image.height - 1), std::ceil(bottom) + 1);
    const double rows = last >= first ? last - first + 1 : 0;
    return rows * image.width +
           static_cast<double>(segmenter.outWidth) * static_cast<double>(segmenter.outHeight);
}

void BM_EndToEnd(benchmark::State& state) {
    const talvik::io::GreyImage& image =
        palmPrint(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    Segmenter segmenter(image);
    MemoryLimit limit;
    std::vector<uint8_t> palm;
    // A first call sizes the cut-out and warms the context.
    if (segmenter.run(image) != TALVIK_OK || segmenter.outWidth <= 0) {
        state.SkipWithError("no palm found");
        return;
    }
    std::vector<double> segmentTimes;
    std::vector<double> limitTimes;
    std::vector<double> openCvTimes;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        const int status = segmenter.run(image);
        const double took = secondsSince(start);
        benchmark::DoNotOptimize(status);
        state.SetIterationTime(took);
        segmentTimes.push_back(took);
        limitTimes.push_back(limit.run(image, segmenter));
        if (talvik::bench::openCvPeerAvailable()) {
            start = Clock::now();
            benchmark::DoNotOptimize(
                talvik::bench::openCvPalmSquare(image.pixels.data(), image.width, image.height,
                                                palm));
            openCvTimes.push_back(secondsSince(start));
        }
    }
    const double segmentMedian = median(segmentTimes);
    const double limitMedian = median(limitTimes);
    state.counters["median_ms"] = segmentMedian * 1e3;
    state.counters["limit_ms"] = limitMedian * 1e3;
    state.counters["x_limit"] = segmentMedian / limitMedian;
    state.counters["images_per_s"] = 1 / segmentMedian;
    const double moved = bytesMoved(image, segmenter);
    const double copySpeed = memoryCopySpeed();
    state.counters["moved_MB"] = moved / 1e6;
    state.counters["copy_GBps"] = copySpeed / 1e9;
    state.counters["memory_ms"] = moved / copySpeed * 1e3;
    state.counters["x_memory"] = segmentMedian / (moved / copySpeed);
    if (!openCvTimes.empty()) {
        const double openCvMedian = median(openCvTimes);
        state.counters["opencv_ms"] = openCvMedian * 1e3;
        state.counters["x_faster_than_opencv"] = openCvMedian / segmentMedian;
    }
    state.SetLabel(std::to_string(segmenter.outWidth) + "x" +
                   std::to_string(segmenter.outHeight) + " cut-out");
}

// The memory limit on its own.
void BM_MemoryLimit(benchmark::State& state) {
    const talvik::io::GreyImage& image =
        palmPrint(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    Segmenter segmenter(image);
    segmenter.run(image);
    MemoryLimit limit;
    for (auto _ : state) {
        state.SetIterationTime(limit.run(image, segmenter));
    }
}

// The OpenCV pipeline on its own, one thread.
void BM_OpenCvPalmPipeline(benchmark::State& state) {
    if (!talvik::bench::openCvPeerAvailable()) {
        state.SkipWithError("built without OpenCV");
        return;
    }
    const talvik::io::GreyImage& image =
        palmPrint(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<uint8_t> palm;
    int side = 0;
    for (auto _ : state) {
        side = talvik::bench::openCvPalmSquare(image.pixels.data(), image.width, image.height,
                                               palm);
        benchmark::DoNotOptimize(side);
    }
    state.SetLabel(std::to_string(side) + "x" + std::to_string(side) + " palm square");
}

// A context's construction and its release, each timed on its own.
void BM_InitSDK(benchmark::State& state) {
    for (auto _ : state) {
        Talvik_Handle handle = nullptr;
        const Clock::time_point start = Clock::now();
        Talvik_initSDK(&handle);
        state.SetIterationTime(secondsSince(start));
        Talvik_closeSDK(&handle);
    }
}

void BM_CloseSDK(benchmark::State& state) {
    for (auto _ : state) {
        Talvik_Handle handle = nullptr;
        Talvik_initSDK(&handle);
        const Clock::time_point start = Clock::now();
        Talvik_closeSDK(&handle);
        state.SetIterationTime(secondsSince(start));
    }
}

void palmSizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Args({800, 1000})->Args({2000, 2500})->Args({3000, 3500});
    benchmark->Args({4000, 5000})->Args({8000, 10000});
    benchmark->ArgNames({"width", "height"});
}

}  // namespace

BENCHMARK(BM_EndToEnd)->Apply(palmSizes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryLimit)->Apply(palmSizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenCvPalmPipeline)->Apply(palmSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InitSDK)->UseManualTime()->Unit(benchmark::kMicrosecond);
// The release takes far less than the construction around it: a fixed number
// of iterations keeps the run short.
BENCHMARK(BM_CloseSDK)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
