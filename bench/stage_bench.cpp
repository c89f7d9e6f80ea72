// Every stage of a segmentation on its own, on the synthetic palm print of
// 2000 x 2500 (the scaling and the cut-out at five sizes, 800 x 1000 to 8000 x 10000), each from
// the state the stages before it leave; and the reference of every
// optimised stage beside it. BM_DetectionShare compares all the fixed-size
// detection stages together with the scaling plus the cut-out, in one loop;
// BM_SegmentAtLevel_* is a whole segmentation with the pipeline held at one
// instruction level.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_images.h"
#include "geometry/cut_rotated_rectangle.h"
#include "geometry/scale_into_work_raster.h"
#include "hand/align_fingers.h"
#include "hand/decide_hand_side.h"
#include "hand/estimate_hand_axis.h"
#include "hand/fit_hand_rectangle.h"
#include "hand/select_fingers.h"
#include "pipeline/detection_pipeline.h"
#include "pipeline/kernel_selection.h"
#include "pipeline/segment_hand.h"
#include "pipeline/segmentation_context.h"
#include "preparation/find_guide_lines.h"
#include "preparation/smooth_raster.h"
#include "preparation/stretch_lower_half.h"
#include "preparation/suppress_border_columns.h"
#include "tracing/binarize_with_growth.h"
#include "tracing/clean_runs.h"
#include "tracing/fill_background.h"
#include "tracing/finalize_candidates.h"
#include "tracing/trace_component.h"

namespace {

using Clock = std::chrono::steady_clock;
using talvik::DetectionWorkspace;
using talvik::SegmentationContext;

// The result is in seconds as a double because benchmark::State::SetIterationTime takes seconds.
// The steady clock never steps backwards, so a difference cannot come out negative when the system
// time is set.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Lets a unique_ptr own a context: it has to go back through destroyContext, not through a plain
// delete.
struct ContextDeleter {
    void operator()(SegmentationContext* context) const { talvik::destroyContext(context); }
};
using ContextPointer = std::unique_ptr<SegmentationContext, ContextDeleter>;

// A segmentation of one print, with the workspace as it stands before each
// detection stage.
struct Segmentation {
    // Only a reference, so the print has to stay alive for as long as the cached Segmentation that
    // points at it.
    const talvik::io::GreyImage& image;
    ContextPointer context;
    // Filled by recordStates and parallel to detectionStages(): before[i] is the workspace that
    // stage i finds when it starts. It stays empty until the first stage benchmark or the hand
    // analysis asks for it.
    std::vector<std::unique_ptr<DetectionWorkspace>> before;  // one per stage
    // The candidate list lives in the context and not in the workspace, so the snapshots do not
    // hold it. The input of the last stage is therefore kept separately here, and the result of
    // the whole replay in finalCandidates.
    std::vector<talvik::TrackRecord> candidatesBeforeFinal;
    int candidateCountBeforeFinal = 0;
    std::vector<talvik::TrackRecord> finalCandidates;
    int finalCandidateCount = 0;

    // Runs one complete segmentation at once, because the benchmarks need what it leaves in the
    // context: the work raster that the first detection stage loads, the guides, and the hand box
    // that the cut-out benchmarks take their corners from.
    explicit Segmentation(const talvik::io::GreyImage& print)
        : image(print), context(talvik::createContext()) {
        // The cut-out itself is not wanted, only the state of the context. It comes back as a
        // block to be released with free, which also accepts the null that remains when no cut-out
        // was made.
        uint8_t* cutOut = nullptr;
        talvik::segmentHand(*context, image.pixels.data(), image.width, image.height, &cutOut,
                            nullptr, nullptr);
        std::free(cutOut);
    }
};

// Builds the segmentation of a size on first use and returns the same object afterwards. The
// library may enter a benchmark function several times while it looks for an iteration count, and
// the levels share the sizes, so without the cache the full segmentation would be repeated each
// time. All benchmarks of one size share one context: what one leaves in it, the next one finds.
Segmentation& segmentationOf(int width, int height) {
    static std::map<std::pair<int, int>, std::unique_ptr<Segmentation>> cache;
    // operator[] inserts a null pointer for a new size, which is what the test below looks for.
    // The object sits behind a unique_ptr in a map, so references handed out earlier stay valid
    // when further sizes are added.
    auto& slot = cache[{width, height}];
    if (!slot) {
        slot = std::make_unique<Segmentation>(talvik::bench::palmPrint(width, height));
    }
    return *slot;
}

// The detection stages in pipeline order, as the pipeline calls them.
struct Stage {
    const char* name;
    std::function<void(SegmentationContext&)> optimised;
    std::function<void(SegmentationContext&)> reference;  // empty: no reference
};

// Builds the same list in the same order at every call. The registration, recordStates and
// runStage each make their own copy and agree on a stage only by its index, so the order must not
// depend on anything that changes between calls.
std::vector<Stage> detectionStages() {
    using C = SegmentationContext;
    // One constant for the optimised stage and its reference, so that both are asked for the same
    // number of finger lines.
    const int fingerRequest = 4;
    return {
        {"loadIntRaster",
         [](C& c) {
             talvik::loadIntRaster(c.workRaster, talvik::kWorkRasterWidth,
                                   talvik::kWorkRasterHeight, c.workspace.intRaster);
         },
         nullptr},
        {"suppressBorderColumns", [](C& c) { talvik::suppressBorderColumns(c.workspace); },
         [](C& c) { talvik::suppressBorderColumnsReference(c.workspace); }},
        {"findGuideLines_finger",
         [fingerRequest](C& c) {
             talvik::findGuideLines(c.workspace, c.fingerGuides, c.workspace.fingerLines, nullptr,
                                    &c.workspace.fingerLineCount, fingerRequest);
         },
         [fingerRequest](C& c) {
             talvik::findGuideLinesReference(c.workspace, c.fingerGuides, c.workspace.fingerLines,
                                         nullptr, &c.workspace.fingerLineCount, fingerRequest);
         }},
        {"findGuideLines_gap",
         [](C& c) {
             // Needs the finger lines of the stage before it: they go in as the fourth argument,
             // and the request is one less than their count, since gaps lie between fingers. With
             // 4 finger lines found, 3 gap lines are asked for.
             talvik::findGuideLines(c.workspace, c.gapGuides, c.workspace.gapLines,
                                    c.workspace.fingerLines, &c.workspace.gapLineCount,
                                    c.workspace.fingerLineCount - 1);
         },
         [](C& c) {
             talvik::findGuideLinesReference(c.workspace, c.gapGuides, c.workspace.gapLines,
                                         c.workspace.fingerLines, &c.workspace.gapLineCount,
                                         c.workspace.fingerLineCount - 1);
         }},
        {"stretchLowerHalf", [](C& c) { talvik::stretchLowerHalf(c.workspace); },
         [](C& c) { talvik::stretchLowerHalfReference(c.workspace); }},
        {"smoothRaster_x5", [](C& c) { talvik::smoothRasterRepeated(c.workspace, 5); },
         [](C& c) { talvik::smoothRasterReference(c.workspace, 5); }},
        {"binarizeWithGrowth", [](C& c) { talvik::binarizeWithGrowth(c.workspace); },
         [](C& c) { talvik::binarizeWithGrowthReference(c.workspace); }},
        {"fillBackground_first", [](C& c) { talvik::fillBackground(c.workspace); },
         [](C& c) { talvik::fillBackgroundReference(c.workspace); }},
        {"removeShortDarkRuns", [](C& c) { talvik::removeShortDarkRuns(c.workspace); },
         [](C& c) { talvik::removeShortDarkRunsReference(c.workspace); }},
        {"refineRowEdges", [](C& c) { talvik::refineRowEdges(c.workspace); },
         [](C& c) { talvik::refineRowEdgesReference(c.workspace); }},
        {"fillBackground_second", [](C& c) { talvik::fillBackground(c.workspace); },
         [](C& c) { talvik::fillBackgroundReference(c.workspace); }},
        {"scanCandidates",
         [](C& c) {
             // The count is a field of the context that restoreWorkspace does not touch, so it is
             // set to zero here. Otherwise each iteration would start from the count the previous
             // one left.
             c.candidateCount = 0;
             talvik::scanCandidates(c.workspace, c.candidates, &c.candidateCount);
         },
         nullptr},
        {"assignFilterMergeCandidates",
         [](C& c) {
             // The three calls work in turn on the same list and the same count, each on what the
             // one before it left, so they are timed as one stage.
             talvik::assignFingerSlots(&c.candidateCount, c.candidates, c.workspace,
                                       c.fingerGuides, c.gapGuides);
             talvik::filterCandidates(c.candidates, c.workspace, &c.candidateCount);
             talvik::mergeCandidates(c.workspace, c.candidates, &c.candidateCount);
         },
         nullptr},
    };
}

// Replays the detection on the segmentation's context and keeps the
// workspace before each stage, and the candidates before the last one.
void recordStates(Segmentation& s, const std::vector<Stage>& stages) {
    // The replay happens once per segmentation. A second one would append another set of snapshots
    // and break the match between index and stage.
    if (!s.before.empty()) {
        return;
    }
    SegmentationContext& c = *s.context;
    // The geometry belongs to the workspace and is set before the first snapshot, so every
    // snapshot carries it and a restored workspace needs no further set-up.
    talvik::setInputGeometry(c.workspace, s.image.width, s.image.height);
    for (const Stage& stage : stages) {
        // The snapshot is taken before the stage runs. The stages are always replayed in their
        // optimised form, so a reference later starts from exactly the same input as the stage it
        // is compared with. The plain byte copy requires DetectionWorkspace to stay trivially
        // copyable, without members that own memory.
        auto snapshot = std::make_unique<DetectionWorkspace>();
        std::memcpy(snapshot.get(), &c.workspace, sizeof(DetectionWorkspace));
        s.before.push_back(std::move(snapshot));
        if (std::string(stage.name) == "assignFilterMergeCandidates") {
            s.candidateCountBeforeFinal = c.candidateCount;
            s.candidatesBeforeFinal.assign(c.candidates, c.candidates + c.candidateCount);
        }
        stage.optimised(c);
    }
    // The single stages count their lines in the workspace only, whereas detectFingerCandidates is
    // also handed these two context counts. The replay copies them over by hand so that the
    // context agrees with its workspace.
    c.fingerGuideCount = c.workspace.fingerLineCount;
    c.gapGuideCount = c.workspace.gapLineCount;
    s.finalCandidateCount = c.candidateCount;
    s.finalCandidates.assign(c.candidates, c.candidates + c.candidateCount);
}

// Everything but the run grid, which no stage reads before writing it.
void restoreWorkspace(DetectionWorkspace& workspace, const DetectionWorkspace& saved) {
    std::memcpy(workspace.intRaster, saved.intRaster, sizeof workspace.intRaster);
    std::memcpy(workspace.byteRaster, saved.byteRaster, sizeof workspace.byteRaster);
    // Copies one block from rowRunCounts to the end of the struct, so the result depends on the
    // order of the members. One declared after rowRunCounts is restored without further work; one
    // declared before it is restored only if it is named in a copy of its own, as the two rasters
    // are.
    const auto* from = reinterpret_cast<const char*>(&saved.rowRunCounts);
    auto* to = reinterpret_cast<char*>(&workspace.rowRunCounts);
    const size_t rest = sizeof(DetectionWorkspace) - offsetof(DetectionWorkspace, rowRunCounts);
    std::memcpy(to, from, rest);
}

// Times one stage of the list, or its reference, from its recorded input. Stages change the
// workspace in place, so each iteration has to restore it first. That restoring stays outside the
// measured span, which is why these benchmarks are registered with manual time. A call with
// reference set is valid only for a stage that has one, because calling an empty std::function
// throws.
void runStage(benchmark::State& state, size_t index, bool reference) {
    Segmentation& s = segmentationOf(2000, 2500);
    const std::vector<Stage> stages = detectionStages();
    recordStates(s, stages);
    const Stage& stage = stages[index];
    SegmentationContext& c = *s.context;
    for (auto _ : state) {
        restoreWorkspace(c.workspace, *s.before[index]);
        // Only the last stage takes the candidates as input, so only it needs the list and the
        // count put back along with the workspace.
        if (std::string(stage.name) == "assignFilterMergeCandidates") {
            c.candidateCount = s.candidateCountBeforeFinal;
            std::copy(s.candidatesBeforeFinal.begin(), s.candidatesBeforeFinal.end(),
                      c.candidates);
        }
        // The clock starts after all restoring. The measured span still includes the call through
        // std::function, which is the same for the optimised form and the reference.
        const Clock::time_point start = Clock::now();
        (reference ? stage.reference : stage.optimised)(c);
        state.SetIterationTime(secondsSince(start));
    }
    // Leave the context as the segmentation left it.
    restoreWorkspace(c.workspace, *s.before.back());
    stages.back().optimised(c);
    // Comes after the rerun of the last stage, which works on the same list and count: the
    // recorded final values replace whatever it made of them.
    c.candidateCount = s.finalCandidateCount;
    std::copy(s.finalCandidates.begin(), s.finalCandidates.end(), c.candidates);
}

// The hand analysis, from the final candidates to the hand rectangle.
// Finger selection marks the candidates it takes, so every iteration starts
// from the candidates the detection left.
void BM_Stage_handAnalysis(benchmark::State& state) {
    Segmentation& s = segmentationOf(2000, 2500);
    // Has to come before the count is read below, since the replay is what fills the final
    // candidates. It does nothing if a stage benchmark has already recorded them.
    recordStates(s, detectionStages());
    SegmentationContext& c = *s.context;
    const std::vector<talvik::TrackRecord>& candidates = s.finalCandidates;
    const int count = s.finalCandidateCount;
    for (auto _ : state) {
        // The finger records of the previous run are released here, and the loop takes its bound
        // from fingerCount, so it must come before that count is set to zero. Otherwise the
        // records would leak. Clearing each pointer keeps a released record from being reached
        // again.
        for (int i = 0; i < c.fingerCount && i < talvik::kMaxFingers; ++i) {
            talvik::destroyFingerRecord(c.fingers[i]);
            c.fingers[i] = nullptr;
        }
        // The fields the analysis works out go back to their starting values, so that nothing
        // found in one iteration reaches the next. The base level starts at the image height, the
        // others at zero.
        c.fingerBaseLevel = static_cast<double>(c.imageHeight);
        c.fingerCount = 0;
        c.fingerHalfWidth = 0;
        c.fingerSpacing = 0;
        c.phalanxUnit = 0;
        c.candidateCount = count;
        // Only the valid records: the list holds a thousand of 16 kB each,
        // and copying them all would dwarf the timed stages.
        std::copy_n(candidates.begin(), count, c.candidates);
        const Clock::time_point start = Clock::now();
        // Taken only after the reset and the copy above, so that it describes the restored
        // context. The five steps then pass their results on through the context, which makes
        // their order part of what they compute.
        const talvik::HandInput input = talvik::handInputOf(c);
        talvik::estimateHandAxis(input, c);
        talvik::selectFingers(input, c);
        talvik::decideHandSide(input, c);
        talvik::alignFingers(c);
        talvik::fitHandRectangle(input, c);
        state.SetIterationTime(secondsSince(start));
    }
    // The count comes from the last iteration and shows in the output that the timed analysis did
    // find fingers.
    state.SetLabel(std::to_string(c.fingerCount) + " fingers");
}

// The level is passed in as a kernel table, so the selection of the whole process is left alone.
// Each iteration only overwrites the same raster from the same image, so nothing needs restoring
// and the library's own timing is enough.
void BM_Stage_scaleIntoWorkRaster(benchmark::State& state, talvik::SimdLevel level) {
    const talvik::io::GreyImage& image = talvik::bench::palmPrint(static_cast<int>(state.range(0)),
                                                                  static_cast<int>(state.range(1)));
    std::vector<uint8_t> raster(static_cast<size_t>(talvik::kWorkRasterWidth) *
                                talvik::kWorkRasterHeight);
    for (auto _ : state) {
        benchmark::DoNotOptimize(talvik::scaleIntoWorkRaster(
            talvik::kernelTable(level), image.pixels.data(), image.width, image.height,
            raster.data(), talvik::kWorkRasterWidth, talvik::kWorkRasterHeight));
    }
}

void BM_Stage_cutRotatedRectangle(benchmark::State& state, talvik::SimdLevel level) {
    Segmentation& s =
        segmentationOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // The rectangle is the one the cached segmentation found in the print of this size, so the
    // tilt of the cut is that of the print itself.
    const talvik::OrientedBox& box = s.context->handBox;
    const talvik::CornerPoint c0{box.corners[0].x, box.corners[0].y};
    const talvik::CornerPoint c1{box.corners[1].x, box.corners[1].y};
    const talvik::CornerPoint c2{box.corners[2].x, box.corners[2].y};
    const talvik::CornerPoint c3{box.corners[3].x, box.corners[3].y};
    int outW = 0;
    int outH = 0;
    // Without a usable rectangle there is no output size to allocate, so the benchmark reports an
    // error and measures nothing.
    if (talvik::rectangleOutputSize(c0, c1, c2, c3, &outW, &outH) != talvik::Outcome::Ok) {
        state.SkipWithError("no hand rectangle");
        return;
    }
    std::vector<uint8_t> out(static_cast<size_t>(outW) * outH);
    // A second clock around the whole loop, for the counter below, because the library's own time
    // is not available inside the function.
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(talvik::cutRotatedRectangle(
            talvik::kernelTable(level), out.data(), s.image.width, s.image.pixels.data(),
            s.image.height, outW, outH, static_cast<int>(c0.x), static_cast<int>(c0.y),
            static_cast<int>(c3.x), static_cast<int>(c3.y), outW - 1, outH - 1));
    }
    // The time per cut-out sample, in nanoseconds: the same from the
    // smallest print to the largest when the cut keeps up with memory.
    const double samples =
        static_cast<double>(outW) * outH * static_cast<double>(state.iterations());
    state.counters["ns_per_sample"] = secondsSince(start) * 1e9 / samples;
    state.SetLabel(std::to_string(outW) + "x" + std::to_string(outH));
}

// A 3000 x 2000 cut of the 8000 x 10000 print turned by state.range(0)
// degrees, at one level: how the cut, and the rows it asks for ahead, fare
// at tilts beyond the prints' own, with the image far larger than the caches.
void BM_Stage_cutTilted(benchmark::State& state, talvik::SimdLevel level) {
    // The corners are computed and not taken from a segmentation, so this benchmark needs the
    // image alone.
    const talvik::io::GreyImage& image = talvik::bench::palmPrint(8000, 10000);
    const int outW = 3000;
    const int outH = 2000;
    const double diagonal = std::hypot(outW - 1.0, outH - 1.0);
    // The direction of the diagonal of the untilted cut, about 33.7 degrees, plus the tilt. The
    // cut is given by two opposite corners, so turning its diagonal about the centre turns the
    // whole rectangle.
    const double angle =
        std::atan2(outH - 1.0, outW - 1.0) + static_cast<double>(state.range(0)) * M_PI / 180.0;
    // Half the diagonal on either side of the image centre (4000, 5000). At 0 degrees the halves
    // are 1499.5 and 999.5, cut to 1499 and 999, which gives (2501, 4001) and (5499, 5999). At 90
    // degrees the corners are (4999, 3501) and (3001, 6499). Half the diagonal is about 1802
    // pixels, so the rectangle stays inside the print at every angle.
    const int x0 = 4000 - static_cast<int>(0.5 * diagonal * std::cos(angle));
    const int y0 = 5000 - static_cast<int>(0.5 * diagonal * std::sin(angle));
    const int x3 = 4000 + static_cast<int>(0.5 * diagonal * std::cos(angle));
    const int y3 = 5000 + static_cast<int>(0.5 * diagonal * std::sin(angle));
    std::vector<uint8_t> out(static_cast<size_t>(outW) * outH);
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(talvik::cutRotatedRectangle(
            talvik::kernelTable(level), out.data(), image.width, image.pixels.data(),
            image.height, outW, outH, x0, y0, x3, y3, outW - 1, outH - 1));
    }
    const double samples =
        static_cast<double>(outW) * outH * static_cast<double>(state.iterations());
    // For example, 100 iterations of 3000 x 2000 are 6e8 samples; if they take 1.2 s, the counter
    // shows 2 ns. The product is formed in double, so many iterations cannot overflow it.
    state.counters["ns_per_sample"] = secondsSince(start) * 1e9 / samples;
}

// A whole segmentation with the pipeline held at one level, the way a host
// chooses one: the end-to-end cost of each level on the 2000 x 2500 print.
void BM_SegmentAtLevel(benchmark::State& state, talvik::SimdLevel level) {
    // Fetched before the level is changed, so that a segmentation built here for the first time
    // does not run at the level under test.
    Segmentation& s = segmentationOf(2000, 2500);
    const talvik::SimdLevel before = talvik::selectedSimdLevel();
    talvik::selectSimdLevel(level);
    for (auto _ : state) {
        uint8_t* cutOut = nullptr;
        benchmark::DoNotOptimize(talvik::segmentHand(*s.context, s.image.pixels.data(),
                                                     s.image.width, s.image.height, &cutOut,
                                                     nullptr, nullptr));
        std::free(cutOut);
    }
    // The selection holds for the whole process, so the earlier level is put back. Benchmarks that
    // use selectedKernels() would otherwise run at whatever level came last.
    talvik::selectSimdLevel(before);
}

// The whole detection (work raster to final candidates) against the
// scaling plus the cut-out, each median of the same loop.
void BM_DetectionShare(benchmark::State& state) {
    Segmentation& s = segmentationOf(2000, 2500);
    SegmentationContext& c = *s.context;
    const talvik::OrientedBox& box = c.handBox;
    const talvik::CornerPoint c0{box.corners[0].x, box.corners[0].y};
    const talvik::CornerPoint c1{box.corners[1].x, box.corners[1].y};
    const talvik::CornerPoint c2{box.corners[2].x, box.corners[2].y};
    const talvik::CornerPoint c3{box.corners[3].x, box.corners[3].y};
    int outW = 0;
    int outH = 0;
    talvik::rectangleOutputSize(c0, c1, c2, c3, &outW, &outH);
    std::vector<uint8_t> out(static_cast<size_t>(outW) * outH);
    // A raster of its own for the timed scaling, so that the context's work raster, which the
    // detection below reads, is not written by this loop.
    std::vector<uint8_t> raster(static_cast<size_t>(talvik::kWorkRasterWidth) *
                                talvik::kWorkRasterHeight);
    std::vector<double> detection;
    std::vector<double> scalingAndCut;
    for (auto _ : state) {
        // Both parts are timed in the same iteration, one directly after the other, so that a
        // change in the machine's speed during the run affects both and largely cancels in their
        // ratio.
        Clock::time_point start = Clock::now();
        talvik::scaleIntoWorkRaster(talvik::selectedKernels(), s.image.pixels.data(), s.image.width,
                                    s.image.height, raster.data(), talvik::kWorkRasterWidth,
                                    talvik::kWorkRasterHeight);
        talvik::cutRotatedRectangle(
            talvik::selectedKernels(), out.data(), s.image.width, s.image.pixels.data(),
            s.image.height, outW, outH, static_cast<int>(c0.x), static_cast<int>(c0.y),
            static_cast<int>(c3.x), static_cast<int>(c3.y), outW - 1, outH - 1);
        scalingAndCut.push_back(secondsSince(start));
        start = Clock::now();
        talvik::detectFingerCandidates(c.workspace, c.workRaster, talvik::kWorkRasterWidth,
                                       talvik::kWorkRasterHeight, c.candidates,
                                       &c.candidateCount, c.fingerGuides, &c.fingerGuideCount,
                                       c.gapGuides, &c.gapGuideCount, s.image.width,
                                       s.image.height);
        const double took = secondsSince(start);
        detection.push_back(took);
        // Only the detection counts as the benchmark's time. The scaling and the cut appear in the
        // counters alone.
        state.SetIterationTime(took);
    }
    const double detectionMedian = talvik::bench::median(detection);
    const double otherMedian = talvik::bench::median(scalingAndCut);
    state.counters["detection_ms"] = detectionMedian * 1e3;
    state.counters["scaling_and_cut_ms"] = otherMedian * 1e3;
    // A ratio of medians, so single slow iterations hardly move it. A detection of 3 ms beside 2
    // ms for the scaling and the cut gives 1.5; below 1 the detection is the cheaper part.
    state.counters["x_scaling_and_cut"] = detectionMedian / otherMedian;
}

// Registered by hand: the stage list and the levels are known at run time.
const bool registered = [] {
    // Runs while the program's static objects are initialised, so the benchmarks are known before
    // the library is asked to run them. The list is used only for names and for whether a
    // reference exists; no image is made and no segmentation runs yet.
    const std::vector<Stage> stages = detectionStages();
    for (size_t i = 0; i < stages.size(); ++i) {
        // The lambda captures the index by value and not the stage, because this list is gone by
        // the time the benchmark runs. runStage builds the list again and looks the stage up by
        // that index.
        auto* registeredStage = benchmark::RegisterBenchmark(
            (std::string("BM_Stage_") + stages[i].name).c_str(),
            [i](benchmark::State& state) { runStage(state, i, false); });
        registeredStage->UseManualTime()->Unit(benchmark::kMicrosecond);
        // The candidate stages take well under a microsecond; their state
        // takes far longer to restore, so a fixed number of runs.
        if (std::string(stages[i].name) == "assignFilterMergeCandidates") {
            registeredStage->Iterations(2000);
        }
        // Stages without a reference get no second entry, which keeps runStage from ever calling
        // an empty function.
        if (stages[i].reference) {
            benchmark::RegisterBenchmark(
                (std::string("BM_Stage_") + stages[i].name + "_reference").c_str(),
                [i](benchmark::State& state) { runStage(state, i, true); })
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::RegisterBenchmark("BM_Stage_handAnalysis", BM_Stage_handAnalysis)
        ->UseManualTime()
        ->Iterations(2000)
        ->Unit(benchmark::kMicrosecond);
    // Every level of the scaling and the cut, each level's gain over the one
    // below it measured in the same run.
    for (const talvik::SimdLevel level :
         {talvik::SimdLevel::Reference, talvik::SimdLevel::Sse2, talvik::SimdLevel::Avx2,
          talvik::SimdLevel::Avx512}) {
        // A level that is not available is not registered at all, so it is absent from the results
        // and does not show up as a failure.
        if (!talvik::simdLevelAvailable(level)) {
            continue;
        }
        const std::string suffix = std::string("_") + talvik::simdLevelName(level);
        for (auto* benchmark :
             {benchmark::RegisterBenchmark(("BM_Stage_scaleIntoWorkRaster" + suffix).c_str(),
                                           BM_Stage_scaleIntoWorkRaster, level),
              benchmark::RegisterBenchmark(("BM_Stage_cutRotatedRectangle" + suffix).c_str(),
                                           BM_Stage_cutRotatedRectangle, level)}) {
            // The scaling and the cut get the same five sizes through one loop, so their results
            // can be set side by side size by size.
            benchmark->Args({800, 1000})->Args({2000, 2500})->Args({3000, 3500});
            benchmark->Args({4000, 5000})->Args({8000, 10000});
            benchmark->ArgNames({"width", "height"})->Unit(benchmark::kMicrosecond);
        }
        // Relies on the levels being declared in rising order. The tilts run from 0 to 90 degrees
        // in steps of 15, seven runs per level.
        if (level >= talvik::SimdLevel::Avx2) {
            benchmark::RegisterBenchmark(("BM_Stage_cutTilted" + suffix).c_str(),
                                         BM_Stage_cutTilted, level)
                ->DenseRange(0, 90, 15)
                ->ArgName("degrees")
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const talvik::SimdLevel level :
         {talvik::SimdLevel::Reference, talvik::SimdLevel::Sse2, talvik::SimdLevel::Avx2,
          talvik::SimdLevel::Avx512}) {
        if (talvik::simdLevelAvailable(level)) {
            benchmark::RegisterBenchmark(
                (std::string("BM_SegmentAtLevel_") + talvik::simdLevelName(level)).c_str(),
                BM_SegmentAtLevel, level)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("BM_DetectionShare", BM_DetectionShare)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace
