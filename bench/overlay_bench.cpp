// The overlay of a 2000 x 2500 print as the tool writes it (drawn on a
// canvas kept from one overlay to the next, coded by the project's colour
// PNG coder) beside the writer it replaced: a fresh canvas, its rows copied
// behind their filter bytes and compressed by libdeflate's level 1. Both run
// in each iteration, so that the shared machine's load weighs on both
// alike; the figure to read is old_over_new (above 1 when the tool's writer
// is the faster), on one thread and on the threads the machine has.
#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <talvik/talvik.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "render/overlay.h"
#include "synth/synth_hand.h"

namespace {

struct Scene {
    talvik::io::GreyImage print;
    talvik::Result result;
};

const Scene& scene() {
    static const Scene s = [] {
        Scene made;
        talvik::synth::SynthOptions options;
        options.width = 2000;
        options.height = 2500;
        made.print = talvik::synth::synthesizeHand(options);
        talvik::Segmenter segmenter;
        made.result = segmenter.segment(made.print.pixels.data(), made.print.width, made.print.height);
        return made;
    }();
    return s;
}

std::string benchPath(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The writer before: everything fresh for each overlay.
double oldOverlaySeconds(const Scene& s, size_t& bytes) {
    const auto start = std::chrono::steady_clock::now();
    const talvik::cli::RgbCanvas canvas =
        talvik::cli::renderOverlay(s.print.pixels.data(), s.print.width, s.print.height, s.result);
    const size_t stride = static_cast<size_t>(canvas.width) * 3;
    std::vector<uint8_t> rows((stride + 1) * static_cast<size_t>(canvas.height));
    for (int y = 0; y < canvas.height; ++y) {
        rows[static_cast<size_t>(y) * (stride + 1)] = 0;
        std::memcpy(rows.data() + static_cast<size_t>(y) * (stride + 1) + 1,
                    canvas.pixels.data() + static_cast<size_t>(y) * stride, stride);
    }
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(compressor, rows.size()));
    bytes = libdeflate_zlib_compress(compressor, rows.data(), rows.size(), out.data(), out.size());
    libdeflate_free_compressor(compressor);
    if (std::FILE* file = std::fopen(benchPath("talvik_bench_overlay_old.zlib").c_str(), "wb")) {
        std::fwrite(out.data(), 1, bytes, file);
        std::fclose(file);
    }
    return secondsSince(start);
}

double newOverlaySeconds(const Scene& s, int threads, size_t& bytes) {
    const std::string path = benchPath("talvik_bench_overlay.png");
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    if (!talvik::cli::writeOverlay(path, s.print.pixels.data(), s.print.width, s.print.height,
                                   s.result, "png", error, {}, threads))
        return -1;
    const double seconds = secondsSince(start);
    bytes = static_cast<size_t>(std::filesystem::file_size(path));
    return seconds;
}

void overlayAgainstOld(benchmark::State& state, int threads) {
    const Scene& s = scene();
    double oldTotal = 0;
    double newTotal = 0;
    size_t oldBytes = 0;
    size_t newBytes = 0;
    for (auto _ : state) {
        const double fresh = newOverlaySeconds(s, threads, newBytes);
        const double old = oldOverlaySeconds(s, oldBytes);
        if (fresh < 0) {
            state.SkipWithError("the overlay was not written");
            return;
        }
        newTotal += fresh;
        oldTotal += old;
        state.SetIterationTime(fresh);
    }
    if (newTotal > 0) state.counters["old_over_new"] = oldTotal / newTotal;
    state.counters["bytes"] = static_cast<double>(newBytes);
    if (oldBytes > 0) state.counters["bytes_over_old"] = static_cast<double>(newBytes) / static_cast<double>(oldBytes);
}

void BM_OverlayOneThread(benchmark::State& state) { overlayAgainstOld(state, 1); }
void BM_OverlayThreads(benchmark::State& state) {
    overlayAgainstOld(state, static_cast<int>(std::max(1u, std::min(16u, std::thread::hardware_concurrency()))));
}

BENCHMARK(BM_OverlayOneThread)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayThreads)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
