/*
 * Measures the segmenter against images whose right answer is known. collectLabelled pairs each
 * image or palm record with its truth file, evaluateSet segments the pairs in a batch and has
 * judge compare each report with its truth, and withCalibration scores a judged item again without
 * segmenting it. Results stay in the order of the items, so the same index names both. Bad input
 * is told on stderr and counted, and the rest goes on.
 */
#include "commands/labelled_set.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "batch/batch_runner.h"
#include "batch/input_list.h"
#include "batch/output_paths.h"
#include "batch/record_jobs.h"
#include "synth/scoring.h"

namespace talvik::cli {

namespace fs = std::filesystem;

namespace {

// A path with a trailing slash, such as a/b/, has an empty last part, so the name is taken from
// its parent and is b. A folder without a name of its own gives a single dot.
std::string nameOf(const fs::path& folder) {
    fs::path name = folder.lexically_normal().filename();
    if (name.empty()) name = folder.lexically_normal().parent_path().filename();
    return name.empty() || name == "." ? "." : name.generic_string();
}

// The folder below the root, or the root's own name for the images right in
// it; with several roots their names keep groups of the same name apart.
std::string groupOf(const fs::path& root, const fs::path& image, bool prefixRoot) {
    // Worked out from the path text alone. For the root data, the image data/left/a.png falls in
    // the group left, or data/left when the root is prefixed.
    const fs::path folder = image.parent_path().lexically_relative(root);
    if (folder.empty() || folder == ".") return nameOf(root);
    return prefixRoot ? nameOf(root) + "/" + folder.generic_string() : folder.generic_string();
}

// Fills the single findings first (answer, side, finger codes, palm overlap), then draws one
// verdict with one reason from them, and last copies the quality for later scoring.
Evaluated judge(const Labelled& item, const ImageReport& report, double minIoU) {
    using synth::TruthHand;
    Evaluated e;
    const Result& result = report.result;
    if (report.outcome == Outcome::Segmented) {
        e.answer = result.hand == HandSide::Right ? Answer::Right : Answer::Left;
    } else if (report.outcome == Outcome::NoHand) {
        e.answer = Answer::NoHand;
    }
    const synth::SynthTruth& truth = item.truth;
    const bool handFound = e.answer == Answer::Left || e.answer == Answer::Right;
    e.handFound = handFound;
    if (handFound) {
        for (const Finger& finger : result.fingers) e.codes.push_back(finger.code);
    }
    switch (truth.hand) {
        case TruthHand::None: e.sideRight = !handFound; break;
        case TruthHand::Left: e.sideRight = e.answer == Answer::Left; break;
        case TruthHand::Right: e.sideRight = e.answer == Answer::Right; break;
    }
    if (truth.hand != TruthHand::None && !truth.fingerCodes.empty()) {
        e.codesGiven = true;
        // The codes must match in number and order. A mismatch is recorded but does not by itself
        // make the item wrong.
        e.codesRight = e.codes == truth.fingerCodes;
    }
    // An overlap needs a palm in the truth and a hand in the answer. iouGiven tells a measured
    // overlap of 0 from one that was not measured.
    if (truth.hand != TruthHand::None && truth.hasPalm && handFound) {
        double corners[4][2];
        for (int c = 0; c < 4; ++c) {
            corners[c][0] = result.corners.points[c].x;
            corners[c][1] = result.corners.points[c].y;
        }
        e.iouGiven = true;
        e.iou = synth::quadIoU(corners, truth.palmCorners);
        // An overlap equal to the limit passes: with minIoU 0.5, 0.5 is near enough and 0.49 is
        // far off.
        e.palmFarOff = e.iou < minIoU;
    }
    // The first case that fits gives the reason, so the order counts: a hand with the wrong side
    // and a palm far off is listed as wrong hand side only. A negative verdict in the truth makes
    // the item wrong even when the answer agrees with the rest of it.
    if (e.answer == Answer::Failed) {
        e.wrong = true;
        e.why = "failed";
    } else if (truth.verdict < 0) {
        e.wrong = true;
        e.why = "reviewed as wrong";
    } else if (truth.hand == TruthHand::None) {
        e.wrong = handFound;
        e.why = handFound ? "hand on a picture without one" : "";
    } else if (!handFound) {
        e.wrong = true;
        e.why = "no hand found";
    } else if (!e.sideRight) {
        e.wrong = true;
        e.why = "wrong hand side";
    } else if (e.palmFarOff) {
        e.wrong = true;
        e.why = "palm far off";
    }
    // The whole quality is kept beside the score because withCalibration starts again from it.
    e.quality = result.quality;
    e.score = result.quality.score;
    e.review = result.quality.review;
    for (const QualityReason& reason : result.quality.reasons) e.reasons.push_back(reason.id);
    return e;
}

}  // namespace

// Works in two passes: the roots are first expanded into images, then each image is looked up for
// its truth. The outcome of both, failures included, is in the counters of the returned set.
LabelledSet collectLabelled(const std::vector<std::string>& roots, const std::string& truthFolder,
                            const char* command) {
    LabelledSet set;
    std::vector<fs::path> images;
    std::vector<fs::path> bases;
    std::vector<std::string> groups;
    for (const std::string& root : roots) {
        // The images as segment finds them: by their content, in sorted
        // order; other files (the truth files among them) left out quietly.
        std::vector<fs::path> found;
        std::error_code error;
        std::string problem;
        if (fs::is_regular_file(root, error) || fs::is_directory(root, error)) {
            // Each root is expanded on its own, so that a problem can be told against the root it
            // came from. Only the first message is kept.
            for (const InputFile& input : expandInputs({root}, {}, [](const std::string&, bool) {},
                                                       [&problem](const std::string& message) {
                                                           if (problem.empty()) problem = message;
                                                       })) {
                // A folder below that cannot be read is said and counted,
                // not left out of the figures without a word.
                if (!input.unreadable.empty()) {
                    std::fprintf(stderr, "talvik %s: %s: %s\n", command, input.path.c_str(),
                                 input.unreadable.c_str());
                    ++set.unreadableFolders;
                    continue;
                }
                found.emplace_back(input.path);
            }
        } else if (!error) {
            // The path is neither a file nor a folder but no error was set, so one is set here to
            // have the root reported as bad below.
            error = std::make_error_code(std::errc::no_such_file_or_directory);
        }
        // A problem drops the root as a whole, even if some images were found, since they join the
        // lists only after this test. The system's error is preferred as the reason, then the
        // expansion's message.
        if (error || !problem.empty() || found.empty()) {
            std::fprintf(stderr, "talvik %s: %s: %s\n", command, root.c_str(),
                         error ? error.message().c_str()
                               : !problem.empty() ? problem.c_str() : "no image files");
            ++set.badRoots;
            continue;
        }
        // For a root that is a single file the base is its folder, so a/b.png is grouped under a.
        const fs::path base = fs::is_directory(root, error) ? fs::path(root) : fs::path(root).parent_path();
        for (const fs::path& image : found) {
            // The three lists grow together and are read by the same index below.
            images.push_back(image);
            bases.push_back(base);
            groups.push_back(groupOf(base, image, roots.size() > 1));
        }
    }
    std::vector<std::string> stems;
    // Stems are worked out over all images at once, and only for a separate truth folder; without
    // one the list stays empty and must not be indexed.
    if (!truthFolder.empty()) stems = outputStems(images, bases);
    // Adds the item only if its truth can be read. A missing truth file is just counted, while one
    // that cannot be read is also told on stderr.
    const auto add = [&](const fs::path& truthPath, Labelled item) {
        std::error_code error;
        if (!fs::exists(truthPath, error)) {
            ++set.withoutTruth;
            return;
        }
        std::string why;
        if (!synth::readTruthFile(truthPath, item.truth, why)) {
            std::fprintf(stderr, "talvik %s: %s\n", command, why.c_str());
            ++set.badTruth;
            return;
        }
        item.truthFile = truthPath;
        set.items.push_back(std::move(item));
    };
    for (size_t i = 0; i < images.size(); ++i) {
        // A transaction's palm records, each with its own truth file.
        const TransactionPlan plan = planTransaction(images[i].string(), RecordChoice{});
        if (plan.transaction) {
            for (const RecordItem& record : plan.records) {
                // With the stem a and record 3, the truth is looked for as a-r3.truth.json in the
                // truth folder.
                const std::string suffix = "-r" + std::to_string(record.index) + ".truth.json";
                add(truthFolder.empty() ? synth::truthPathForRecord(images[i], record.index)
                                        : fs::path(truthFolder) / (stems[i] + suffix),
                    Labelled{images[i], groups[i], {}, record.index, {}});
            }
            // The records added above stay in the set; the damage is only reported.
            if (!plan.damage.empty()) {
                std::fprintf(stderr, "talvik %s: %s: %s\n", command, images[i].string().c_str(),
                             plan.damage.c_str());
            }
            continue;
        }
        add(truthFolder.empty() ? synth::truthPathFor(images[i])
                                : fs::path(truthFolder) / (stems[i] + ".truth.json"),
            Labelled{images[i], groups[i], {}, 0, {}});
    }
    return set;
}

// The shared settings are prepared once in base; the first function given to runBatch segments an
// item and the second judges its report.
std::vector<Evaluated> evaluateSet(const std::vector<Labelled>& items, const EvaluationOptions& options) {
    SegmentOptions base = options.segment;
    // The answers alone: no cut-out is made or written.
    base.palm = false;
    // Calibration is left out here so that withCalibration can apply one afterwards to the quality
    // kept in each item.
    base.segmentation.calibration = nullptr;
    // Sized beforehand, so that each report goes into its own slot by index, whatever the order in
    // which the items finish.
    std::vector<Evaluated> evaluated(items.size());
    runBatch(
        items.size(), options.threads,
        [&](Segmenter& segmenter, size_t i) {
            ImageJob job;
            job.input = items[i].image.string();
            job.record = items[i].record;
            // A copy for each item, because the truth changes its mirror and hand settings;
            // changed in base, they would carry over to other items.
            SegmentOptions mine = base;
            // A camera photo is segmented as segment --mirror would.
            if (items[i].truth.cameraLayout) mine.mirror = !base.mirror;
            // A picture without a hand has no side to declare, so its setting stays as the caller
            // gave it.
            if (options.declareTrueHand && items[i].truth.hand != synth::TruthHand::None) {
                mine.segmentation.hand =
                    items[i].truth.hand == synth::TruthHand::Left ? DeclaredHand::Left : DeclaredHand::Right;
            }
            return processImage(segmenter, job, mine);
        },
        [&](size_t i, const ImageReport& report) {
            // This assignment replaces the whole element, so record and unreadable have to be set
            // after it.
            evaluated[i] = judge(items[i], report, options.minIoU);
            evaluated[i].record = report.record;
            // Counted wrong in the figures, and said, so that their basis
            // is known.
            if (report.outcome == Outcome::Unreadable) {
                evaluated[i].unreadable = true;
                std::fprintf(stderr, "%s\n", errorLine(report).c_str());
            }
        });
    return evaluated;
}

// Only score and review change; the answer and the verdict stay as judged, so several calibrations
// can be tried on one segmented set. An item without a hand comes back as it was.
Evaluated withCalibration(const Evaluated& e, const Calibration& calibration) {
    Evaluated out = e;
    if (!e.handFound) return out;
    // Calibration works on a Result, so a new one is filled with the status, the found hand and
    // the stored quality, and the changed score and review are read back from it.
    Result result;
    result.status = TALVIK_OK;
    result.handFound = true;
    result.quality = e.quality;
    calibration.apply(result);
    out.score = result.quality.score;
    out.review = result.quality.review;
    return out;
}

}  // namespace talvik::cli
