// Decoding the 2000 x 2500 WSQ print beside decoding the same pixels from a
// PNG file: the WSQ decoder's aim is the PNG decoder's time. The machine is
// shared, so the figure to read is the ratio of the two, taken in the same
// loop (png_over_wsq in BM_WsqAgainstPng: above 1 when WSQ is the faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "imageio/wsq/wsq_decoder.h"
#include "support/images.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// The print as WSQ, and its decoded pixels written as a grey PNG by the
// tool's writer.
struct Print {
    Bytes wsq;
    Bytes png;
};

const Print& print() {
    static const Print files = [] {
        Print p;
        p.wsq = readFile(talvik::test::testDataPath("wsq/synth-print-2000x2500.wsq"));
        const talvik::io::ReadResult decoded = talvik::io::decodeWsq(p.wsq.data(), p.wsq.size(), {});
        if (!decoded.ok) return p;
        const std::string path = (std::filesystem::temp_directory_path() / "talvik_bench_print.png").string();
        std::string error;
        if (talvik::io::writePng(path, decoded.image.pixels.data(), decoded.image.width, decoded.image.height,
                                 1, error))
            p.png = readFile(path);
        std::filesystem::remove(path);
        return p;
    }();
    return files;
}

double decodeSeconds(const Bytes& bytes, bool wsq) {
    const auto start = std::chrono::steady_clock::now();
    const talvik::io::ReadResult result = wsq ? talvik::io::decodeWsq(bytes.data(), bytes.size(), {})
                                              : talvik::io::decodeImage(bytes.data(), bytes.size());
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(result.image.pixels.data());
    return result.ok ? std::chrono::duration<double>(end - start).count() : -1.0;
}

void decodeBenchmark(benchmark::State& state, bool wsq) {
    const Bytes& bytes = wsq ? print().wsq : print().png;
    for (auto _ : state) {
        const double seconds = decodeSeconds(bytes, wsq);
        if (seconds < 0) {
            state.SkipWithError("the print does not decode");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_DecodeWsqPrint(benchmark::State& state) { decodeBenchmark(state, true); }
void BM_DecodePngPrint(benchmark::State& state) { decodeBenchmark(state, false); }

// Both decodes in each iteration, so that the machine's load weighs on both
// alike; the time is the WSQ decode's.
void BM_WsqAgainstPng(benchmark::State& state) {
    double wsqTotal = 0;
    double pngTotal = 0;
    for (auto _ : state) {
        const double wsq = decodeSeconds(print().wsq, true);
        const double png = decodeSeconds(print().png, false);
        if (wsq < 0 || png < 0) {
            state.SkipWithError("the print does not decode");
            return;
        }
        wsqTotal += wsq;
        pngTotal += png;
        state.SetIterationTime(wsq);
    }
    if (wsqTotal > 0) state.counters["png_over_wsq"] = pngTotal / wsqTotal;
}

BENCHMARK(BM_DecodeWsqPrint)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePngPrint)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WsqAgainstPng)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
