// talvik segment IMAGE... [-o DIR] [--overlay] [--json] [--mirror] [--report] [-j N]
#include <algorithm>
#include <charconv>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "arguments.h"
#include "batch_runner.h"
#include "commands.h"
#include "image_io.h"
#include "image_report.h"
#include "memory_budget.h"
#include "output_paths.h"
#include "report_page.h"

namespace talvik::cli {

namespace fs = std::filesystem;

namespace {

// A pixel count: a decimal number, or a power of two written 2^N.
std::optional<uint64_t> parseMaxPixels(const std::string& text) {
    uint64_t value = 0;
    // The size test leaves a bare "2^" to the decimal branch, where parsing stops at the ^ and the
    // text is refused. "2^24" gives 16777216.
    if (text.size() > 2 && text.compare(0, 2, "2^") == 0) {
        const auto power = parseInt(text.substr(2), 0, 62);
        if (!power) return std::nullopt;
        // The exponent is at most 62, so the shift stays inside 64 bits; a plain int 1 could not
        // be shifted that far.
        value = uint64_t{1} << *power;
    } else {
        const char* end = text.data() + text.size();
        const auto parsed = std::from_chars(text.data(), end, value);
        // Parsing stops at the first character that is no digit, so the end test is what refuses
        // "100k". A number beyond 64 bits sets ec.
        if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
    }
    if (value < 1 || value > io::kLargestPixelLimit) return std::nullopt;
    return value;
}

// Each context holds about 21 MB; beyond a few threads a batch gains
// little more than memory use.
int defaultThreads() {
    const unsigned hardware = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when the count is unknown, and the lower bound turns that
    // into one thread. A count of 16 gives 8, though -j accepts up to 64.
    return static_cast<int>(std::clamp(hardware, 1u, 8u));
}

}  // namespace

// Reads the whole command line before it creates anything, then makes the folder, plans the output
// names, runs the batch and derives the exit status from its counts. If the folder or the page
// cannot be set up, the command ends before the first image is processed.
int runSegment(const std::vector<std::string>& arguments) {
    std::vector<std::string> inputs;
    std::string folder = ".";
    SegmentOptions options;
    int threads = defaultThreads();
    uint64_t budgetBytes = defaultMemoryBudget();
    bool report = false;
    try {
        ArgumentReader reader(arguments);
        std::string value;
        while (!reader.done()) {
            // Arguments act in the order given: help after a bad option comes too late, and the
            // last of a repeated option counts.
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
            } else if (reader.option({"--max-pixels"}, value)) {
                const auto n = parseMaxPixels(value);
                if (!n) throw UsageError("--max-pixels takes a pixel count from 1 to " +
                                         std::to_string(io::kLargestPixelLimit) + ", not '" +
                                         value + "'");
                options.maxPixels = *n;
            } else if (reader.option({"--memory-budget"}, value)) {
                const auto n = parseMemorySize(value);
                if (!n) throw UsageError("--memory-budget takes a size such as 512M or 4G, not '" +
                                         value + "'");
                budgetBytes = *n;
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
        // One stem serves all outputs of an image, so they differ only in the suffix.
        const std::string stem = namer.reserveStem(input);
        job.palmPath = namer.path(stem, "-palm.png");
        if (options.overlay) job.overlayPath = namer.path(stem, "-overlay.png");
        if (options.jsonFiles) job.jsonPath = namer.path(stem, ".json");
        // Before the push, jobs.size() is the index this job is about to get, 0 for the first,
        // which ties the thumbnail to its job.
        if (report) job.thumbnailPath = page.thumbnailPath(jobs.size());
        jobs.push_back(std::move(job));
    }

    MemoryBudget budget(budgetBytes);
    BatchOptions batch;
    // The batch holds a pointer to the budget, and its callbacks refer to jobs and options, so
    // these must outlive runBatch and jobs must not grow from here on.
    batch.budget = &budget;
    batch.estimate = [&](size_t i) {
        io::ReadLimits limits;
        limits.maxPixels = options.maxPixels;
        return segmentJobBytes(jobs[i].input, limits, {options.overlay, options.mirror});
    };
    batch.interruptible = true;
    const BatchCounts counts = runBatch(
        jobs.size(), threads,
        [&](Segmenter& segmenter, size_t i) { return processImage(segmenter, jobs[i], options); },
        [&](size_t, const ImageReport& imageReport) {
            if (imageReport.outcome == Outcome::Failed) {
                std::fprintf(stderr, "%s\n", errorLine(imageReport).c_str());
            }
            const std::string json = reportJson(imageReport, 0);
            std::printf("%s\n", json.c_str());
            // stdout is normally block-buffered when it goes to a pipe or file; the flush lets a
            // reader see each image's line as soon as it is reported.
            std::fflush(stdout);
            if (report) page.add(imageReport, json);
        },
        batch);
    std::fprintf(stderr, "talvik segment: %s\n", summaryLine(counts).c_str());
    // An interrupted batch still gets its page, of the images that completed.
    if (report) {
        // The page is told the number of threads that could have had work: 8 threads for 3 images
        // count as 3.
        if (!page.write(counts.seconds, std::min<int>(threads, static_cast<int>(jobs.size())), error)) {
            std::fprintf(stderr, "talvik segment: %s\n", error.c_str());
            return counts.interrupted != 0 ? 128 + counts.interrupted : kExitFailed;
        }
        std::fprintf(stderr, "talvik segment: review page %s\n", page.pagePath().string().c_str());
    }
    // An interrupt takes precedence over failed images. The status follows the shell convention of
    // 128 plus the signal number, so 2 (SIGINT) gives 130.
    if (counts.interrupted != 0) return 128 + counts.interrupted;
    // Success needs every image segmented; a single one with another outcome makes the whole run
    // fail, even if its report was printed normally.
    return counts.segmented == jobs.size() ? kExitOk : kExitFailed;
}

}  // namespace talvik::cli
