// talvik demo [-o DIR]: two sample hands, segmented, with every output.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/arguments.h"
#include "commands/command_options.h"
#include "batch/batch_runner.h"
#include "commands/commands.h"
#include "imageio/image_io.h"
#include "batch/process_image.h"
#include "batch/output_paths.h"
#include "synth/synth_hand.h"

namespace talvik::cli {

namespace fs = std::filesystem;

namespace {

// `name` is the stem of every file of the sample, the input as well as the outputs.
struct Sample {
    const char* name;
    bool leftHand;
    uint32_t seed;
};

// Job i is made from sample i, and the report callback looks the sample up by the same index. The
// seeds are fixed, so they can be printed beside the results.
constexpr Sample kSamples[] = {{"right-hand", false, 1}, {"left-hand", true, 2}};

// Codes in the order of result.fingers with single spaces between them, such as "2 3 4 5"; "none"
// when the list is empty, so the printed sentence never has a gap.
std::string fingerCodes(const Result& result) {
    std::string codes;
    for (const Finger& finger : result.fingers) {
        if (!codes.empty()) {
            codes += ' ';
        }
        codes += std::to_string(finger.code);
    }
    return codes.empty() ? "none" : codes;
}

}  // namespace

namespace {

// The handler writes straight into the caller's string, which has to live until the line has been
// read. The default shown here is help text only; the working one is set in runDemo, and the two
// must agree.
OptionTable demoOptions(std::string& folder) {
    OptionTable table;
    table.option("-o, --output", "DIR", "where the samples go", [&folder](const std::string& value) {
        if (value.empty()) throw UsageError("the output folder is empty");
        folder = value;
    }, "talvik-demo");
    return table;
}

}  // namespace

OptionTable demoOptionTable() { return tableOnOwnTarget<std::string>(demoOptions); }

int runDemo(const std::vector<std::string>& arguments) {
    std::string folder = "talvik-demo";
    // There is no handler for plain arguments, as the demo makes its own inputs.
    if (const auto status = readCommandLine("demo", demoOptions(folder), arguments, nullptr)) return *status;
    std::string error;
    // The folder has to exist before the loop writes the first sample into it.
    if (!createOutputFolder(folder, error)) {
        std::fprintf(stderr, "talvik demo: %s\n", error.c_str());
        return kExitFailed;
    }

    // All samples are written before the batch starts, because the jobs name them by path and read
    // them back like any other image.
    std::vector<ImageJob> jobs;
    for (const Sample& sample : kSamples) {
        synth::SynthOptions options;
        options.leftHand = sample.leftHand;
        options.seed = sample.seed;
        const io::GreyImage image = synth::synthesizeHand(options);
        const fs::path input = fs::path(folder) / (std::string(sample.name) + ".png");
        // A sample that cannot be written ends the demo here, before anything is segmented.
        if (!io::writePng(input.string(), image.pixels.data(), image.width, image.height, 1, error)) {
            std::fprintf(stderr, "talvik: %s: %s\n", input.string().c_str(), error.c_str());
            return kExitFailed;
        }
        ImageJob job;
        // The sample "right-hand" gives right-hand.png as input and right-hand-palm.png,
        // right-hand-overlay.png and right-hand.json as outputs.
        job.input = input.string();
        job.palmPath = fs::path(folder) / (std::string(sample.name) + "-palm.png");
        job.overlayPath = fs::path(folder) / (std::string(sample.name) + "-overlay.png");
        job.jsonPath = fs::path(folder) / (std::string(sample.name) + ".json");
        jobs.push_back(std::move(job));
    }

    // Both are switched on so that the overlay and JSON paths set in the jobs are put to use.
    SegmentOptions options;
    options.overlay = true;
    options.jsonFiles = true;
    std::printf("talvik demo: two synthetic palm prints, segmented\n");
    // The first callback does the work with the segmenter it is handed, the second prints the
    // report. Both refer to `jobs`, `options` or the samples by index, so these must stay
    // unchanged until runBatch returns.
    const BatchCounts counts = runBatch(
        jobs.size(), 2,
        [&](Segmenter& segmenter, size_t i) { return processImage(segmenter, jobs[i], options); },
        [&](size_t i, const ImageReport& report) {
            const Result& result = report.result;
            // Prints the side the sample was drawn with; the line further down prints the side
            // that was found, so the two can be compared.
            std::printf("\n%s (a %s hand, seed %u)\n", report.file.c_str(),
                        kSamples[i].leftHand ? "left" : "right", kSamples[i].seed);
            // Leaves early, because the fields of the result printed below describe a hand that
            // was found.
            if (report.outcome == Outcome::Failed || report.outcome == Outcome::Unreadable) {
                std::printf("  failed: %s\n", report.error.c_str());
                return;
            }
            if (report.outcome == Outcome::NoHand) {
                std::printf("  no hand found\n");
                return;
            }
            std::printf("  found a %s hand (hand code %d), fingers %s, palm %d x %d px in %.1f ms\n",
                        result.hand == HandSide::Right ? "right" : "left", result.handCode,
                        fingerCodes(result).c_str(), result.palm.width, result.palm.height,
                        report.milliseconds);
            std::printf("  cut-out  %s\n  overlay  %s\n  JSON     %s\n", report.palmFile.c_str(),
                        report.overlayFile.c_str(), report.jsonFile.c_str());
        });
    std::printf("\n%s\nOpen the overlays to see the fingers, their codes, the creases and the "
                "palm rectangle.\n",
                summaryLine(counts).c_str());
    // Succeeds only when every sample was segmented; a sample with no hand found counts as a
    // failure of the demo. A wrong side does not change the status.
    return counts.segmented == jobs.size() ? kExitOk : kExitFailed;
}

}  // namespace talvik::cli
