// talvik segment IMAGE... [-o DIR] [--overlay] [--json] [--mirror] [--report] [-j N]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "arguments.h"
#include "batch_runner.h"
#include "commands.h"
#include "image_report.h"
#include "output_paths.h"
#include "report_page.h"

namespace talvik::cli {

namespace fs = std::filesystem;

namespace {

// Each context holds about 21 MB; beyond a few threads a batch gains
// little more than memory use.
int defaultThreads() {
    const unsigned hardware = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(hardware, 1u, 8u));
}

}  // namespace

int runSegment(const std::vector<std::string>& arguments) {
    std::vector<std::string> inputs;
    std::string folder = ".";
    SegmentOptions options;
    int threads = defaultThreads();
    bool report = false;
    try {
        ArgumentReader reader(arguments);
        std::string value;
        while (!reader.done()) {
            if (reader.flag({"-h", "--help"})) {
                std::fputs(usageText("segment").c_str(), stdout);
                return kExitOk;
            } else if (reader.option({"-o", "--output"}, value)) {
                if (value.empty()) throw UsageError("the output folder is empty");
                folder = value;
            } else if (reader.flag({"--overlay"})) {
                options.overlay = true;
            } else if (reader.flag({"--json"})) {
                options.jsonFiles = true;
            } else if (reader.flag({"--report"})) {
                report = true;
            } else if (reader.flag({"--mirror"})) {
                options.mirror = true;
            } else if (reader.option({"-j", "--jobs"}, value)) {
                // Each thread holds a context of about 21 MB.
                const auto n = parseInt(value, 1, 64);
                if (!n) throw UsageError("-j takes a thread count from 1 to 64, not '" + value + "'");
                threads = *n;
            } else {
                std::string input = reader.positional();
                if (input.empty()) throw UsageError("an image name is empty");
                inputs.push_back(std::move(input));
            }
        }
    } catch (const UsageError& e) {
        return usageError("segment", e.what());
    }
    if (inputs.empty()) {
        return usageError("segment", "no image given");
    }

    std::string error;
    if (!createOutputFolder(folder, error)) {
        std::fprintf(stderr, "talvik segment: %s\n", error.c_str());
        return kExitFailed;
    }
    ReportPage page;
    if (report && !page.open(folder, error)) {
        std::fprintf(stderr, "talvik segment: %s\n", error.c_str());
        return kExitFailed;
    }
    std::vector<fs::path> inputPaths(inputs.begin(), inputs.end());
    OutputNamer namer(folder, inputPaths);
    std::vector<ImageJob> jobs;
    jobs.reserve(inputs.size());
    for (const std::string& input : inputs) {
        ImageJob job;
        job.input = input;
        const std::string stem = namer.reserveStem(input);
        job.palmPath = namer.path(stem, "-palm.png");
        if (options.overlay) job.overlayPath = namer.path(stem, "-overlay.png");
        if (options.jsonFiles) job.jsonPath = namer.path(stem, ".json");
        if (report) job.thumbnailPath = page.thumbnailPath(jobs.size());
        jobs.push_back(std::move(job));
    }

    const BatchCounts counts = runBatch(
        jobs.size(), threads,
        [&](Segmenter& segmenter, size_t i) { return processImage(segmenter, jobs[i], options); },
        [&](size_t, const ImageReport& imageReport) {
            if (imageReport.outcome == Outcome::Failed) {
                std::fprintf(stderr, "%s\n", errorLine(imageReport).c_str());
            }
            const std::string json = reportJson(imageReport, 0);
            std::printf("%s\n", json.c_str());
            std::fflush(stdout);
            if (report) page.add(imageReport, json);
        });
    std::fprintf(stderr, "talvik segment: %s\n", summaryLine(counts).c_str());
    if (report) {
        if (!page.write(counts.seconds, std::min<int>(threads, static_cast<int>(jobs.size())), error)) {
            std::fprintf(stderr, "talvik segment: %s\n", error.c_str());
            return kExitFailed;
        }
        std::fprintf(stderr, "talvik segment: review page %s\n", page.pagePath().string().c_str());
    }
    return counts.segmented == jobs.size() ? kExitOk : kExitFailed;
}

}  // namespace talvik::cli
