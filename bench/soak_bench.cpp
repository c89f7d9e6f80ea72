// Soak: 100,000 segmentations on one context, of a cycle of images that
// takes every road through the library (hands of both sides and several
// sizes, no hand, a refused shape), with the resident memory printed at
// the start, every 10,000 calls and at the end. A context that leaked or
// grew with every call would show here; the figures go to stderr and into
// the counters rss_start_MB / rss_end_MB. Run:
// <build>/bench/talvik_bench --benchmark_filter=Soak
#include <benchmark/benchmark.h>
#include <talvik/talvik.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "support/images.h"

namespace {

using talvik::test::GreyImage;

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

std::vector<GreyImage> soakImages() {
    std::vector<GreyImage> images;
    images.push_back(talvik::test::drawHand(320, 400, false));
    images.push_back(talvik::test::drawHand(300, 420, true));
    images.push_back(talvik::test::drawHand(480, 600, false));
    images.push_back(talvik::test::makeImage(300, 300, 255));  // no hand
    images.push_back(talvik::test::makeImage(200, 260, 0));    // all dark
    GreyImage noise = talvik::test::makeImage(256, 256, 0);
    uint32_t state = 1;
    for (uint8_t& pixel : noise.pixels) {
        state = state * 1664525u + 1013904223u;
        pixel = static_cast<uint8_t>(state >> 24);
    }
    images.push_back(noise);
    images.push_back(talvik::test::makeImage(10, 300, 128));  // too tall: refused
    return images;
}

void BM_Soak100kSegmentationsOnOneContext(benchmark::State& state) {
    const std::vector<GreyImage> images = soakImages();
    size_t largest = 1;
    for (const GreyImage& image : images)
        largest = std::max(largest, Talvik_maxCutOutBytes(image.width, image.height));
    std::vector<unsigned char> buffer(largest);
    Talvik_Handle handle = nullptr;
    Talvik_initSDK(&handle);
    if (handle == nullptr) {
        state.SkipWithError("no context");
        return;
    }
    constexpr int kCalls = 100000;
    double start = 0;
    double end = 0;
    long failures = 0;
    for (auto _ : state) {
        for (int call = 0; call < kCalls; ++call) {
            // The first cycle warms the allocator up; memory is counted
            // from there.
            if (call == static_cast<int>(images.size())) {
                start = residentMegabytes();
                std::fprintf(stderr, "soak: after %d calls: resident %.1f MB\n", call, start);
            }
            const GreyImage& image = images[static_cast<size_t>(call) % images.size()];
            HandCorners corners;
            int done = 0, outWidth = 0, outHeight = 0, handCode = 0, zero = 0;
            const int status = Talvik_segment2(handle, image.pixels.data(), image.width,
                                               image.height, 0, &done, &corners, buffer.data(),
                                               &outWidth, &outHeight, &handCode, &zero, nullptr,
                                               nullptr);
            if (status != TALVIK_OK) ++failures;
            if ((call + 1) % 10000 == 0)
                std::fprintf(stderr, "soak: after %d calls: resident %.1f MB\n", call + 1,
                             residentMegabytes());
        }
        end = residentMegabytes();
    }
    Talvik_closeSDK(&handle);
    state.counters["rss_start_MB"] = start;
    state.counters["rss_end_MB"] = end;
    state.counters["calls"] = kCalls;
    state.counters["refused_calls"] = static_cast<double>(failures);
}

BENCHMARK(BM_Soak100kSegmentationsOnOneContext)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
