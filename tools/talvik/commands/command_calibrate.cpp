// talvik calibrate DIR... [-o FILE] [--catch F] [--folds N] [--folds-by REGEX]
//                  [--truth-dir DIR] [--mirror] [--hand left|right|truth]
//                  [--polarity auto|as-given|inverted] [--min-iou F] [-j N]
//
// Fits the quality score to labelled captures: a regularised logistic
// regression of "the answer is right" over the quality's measures, and the
// review threshold that catches the asked share of wrong answers, chosen on
// scores the images' own fold was not fitted on.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "batch/output_paths.h"
#include "commands/arguments.h"
#include "commands/command_options.h"
#include "commands/commands.h"
#include "commands/segmentation_options.h"
#include "commands/labelled_set.h"
#include "imageio/atomic_file.h"
#include "output/json_writer.h"
#include "synth/logistic_fit.h"
#include "synth/scoring.h"

namespace talvik::cli {

namespace fs = std::filesystem;

namespace {

// The penalty on the squared weights of the standardised measures: enough
// to keep a measure that separates a small set perfectly from running off.
constexpr double kRidge = 1.0;
// The help text of --folds shows its default as a separate string, "5", so a change here has to be
// made there too.
constexpr int kDefaultFolds = 5;

// The direction a measure's meaning demands of its weight on "right": more
// of it can only speak for (+1) or against (-1) the answer.
int signOf(const std::string& measure) {
    static const std::map<std::string, int> signs = {
        {"score", 1},           {"sideSupport", 1},      {"contrast", 1},
        {"sideByFallback", -1}, {"lengthMisfit", -1},    {"outsideFraction", -1},
        {"handAtBorder", -1},   {"fingerTilt", -1},      {"fingerTiltSpread", -1},
        {"unslottedShare", -1}, {"spacingSpread", -1},   {"longestAtEnd", -1},
    };
    // A measure missing from the table gets 0, so no direction is demanded of its weight. A new
    // measure therefore works without an entry here, but its weight may then take either sign.
    const auto it = signs.find(measure);
    return it == signs.end() ? 0 : it->second;
}

// An answer the review split counts (as evaluate does): every wrong one, and
// every right one but a right "no hand found".
bool judged(const Evaluated& e) { return e.wrong || e.answer != Answer::NoHand; }

// Counts over the judged answers only: `caught` is the part of `wrong` that carries the review
// flag, `flagged` the part of `right` that does. A good flag makes the first share high and the
// second low.
struct Figures {
    size_t wrong = 0, caught = 0, right = 0, flagged = 0;
    // A negative area stands for "none could be computed", and writeFigures turns it into null.
    double auc = -1;
};

// Reads the flag and score as they stand in each answer, so the same function serves the built-in
// score and the held-out calibrated one; the caller must have set `review` before.
Figures figuresOf(const std::vector<Evaluated>& answers) {
    Figures f;
    std::vector<double> rightScores, wrongScores;
    for (const Evaluated& e : answers) {
        if (!judged(e)) continue;
        if (e.wrong) {
            ++f.wrong;
            f.caught += e.review;
            wrongScores.push_back(e.score);
        } else {
            ++f.right;
            f.flagged += e.review;
            rightScores.push_back(e.score);
        }
    }
    // The area is taken over the scores alone. It does not depend on the threshold, while the
    // caught and flagged counts do.
    f.auc = synth::rocArea(rightScores, wrongScores);
    return f;
}

// Fits on the answers with a hand among those chosen; the measures are
// standardised on them.
Calibration fit(const std::vector<Evaluated>& answers, const std::vector<bool>& use,
                const std::vector<std::string>& measures) {
    // `raw` and `yes` grow together, one entry per answer that is used, so row s of the one
    // belongs to label s of the other.
    std::vector<std::vector<double>> raw;
    std::vector<bool> yes;
    for (size_t i = 0; i < answers.size(); ++i) {
        // runCalibrate counts its right and wrong answers with the same hand and judged tests, so
        // its minimum of two each speaks about the rows a fit on the whole set gets. A fit that
        // leaves a fold out can have fewer.
        if (!use[i] || !answers[i].handFound || !judged(answers[i])) continue;
        std::vector<double> row(measures.size());
        // Column m of each row is measures[m]; centre, scale and the names are looked up by the
        // same index further down.
        for (size_t m = 0; m < measures.size(); ++m) calibrationMeasure(answers[i].quality, measures[m], row[m]);
        raw.push_back(std::move(row));
        yes.push_back(!answers[i].wrong);
    }
    Calibration calibration;
    // With no rows the means below would divide by zero, so an unfitted calibration goes back
    // instead.
    if (raw.empty()) return calibration;
    // Mean and standard deviation per measure, dividing by n rather than n - 1. Values 2, 4 and 6
    // give the centre 4 and the scale sqrt(8 / 3) = 1.63, so the 6 enters the fit as 1.22. On this
    // common scale one ridge penalty weighs equally on measures of very different sizes.
    std::vector<double> centre(measures.size(), 0), scale(measures.size(), 0);
    for (size_t m = 0; m < measures.size(); ++m) {
        for (const auto& row : raw) centre[m] += row[m];
        centre[m] /= static_cast<double>(raw.size());
        for (const auto& row : raw) scale[m] += (row[m] - centre[m]) * (row[m] - centre[m]);
        scale[m] = std::sqrt(scale[m] / static_cast<double>(raw.size()));
    }
    synth::LogisticProblem problem;
    problem.ridge = kRidge;
    std::vector<size_t> kept;  // a measure that does not vary tells nothing
    for (size_t m = 0; m < measures.size(); ++m) {
        // The limit also keeps the division by the scale below away from zero.
        if (scale[m] > 1e-12) kept.push_back(m);
    }
    // From here on the columns are numbered by their place k in `kept`, not by m. Rows, signs and
    // weights all follow that numbering, and kept[k] leads back to the measure.
    for (size_t s = 0; s < raw.size(); ++s) {
        std::vector<double> row;
        for (const size_t m : kept) row.push_back((raw[s][m] - centre[m]) / scale[m]);
        problem.rows.push_back(std::move(row));
    }
    problem.yes = yes;
    // Pushed in the order of `kept`, so that each sign meets the column it was meant for.
    for (const size_t m : kept) problem.signs.push_back(signOf(measures[m]));
    const synth::LogisticModel model = synth::fitLogistic(problem);
    calibration.intercept = model.intercept;
    for (size_t k = 0; k < kept.size(); ++k) {
        // A measure whose weight came out as exactly zero adds nothing to the score and is left
        // out of the file.
        if (model.weights[k] == 0) continue;
        // The centre and scale go along with the weight because the weight belongs to the
        // standardised value: without them it could not be applied to a raw measure of a new
        // image.
        calibration.terms.push_back({measures[kept[k]], centre[kept[k]], scale[kept[k]], model.weights[k]});
    }
    return calibration;
}

// The lowest threshold whose flag catches at least the share of the wrong
// answers.
int thresholdFor(const std::vector<Evaluated>& answers, double share) {
    // Raising t can only add caught answers, never lose one, so the first t that reaches the share
    // is the lowest. At t = 0 only the serious reasons, the flags of answers without a hand and
    // scores below zero count.
    for (int t = 0; t <= 101; ++t) {
        size_t wrong = 0, caught = 0;
        for (const Evaluated& e : answers) {
            if (!judged(e) || !e.wrong) continue;
            ++wrong;
            bool serious = false;
            for (const QualityReason& r : e.quality.reasons) serious = serious || r.serious;
            // An answer without a hand keeps the flag it came with, since the threshold has no say
            // in it; with a hand, a serious reason flags it whatever its score. runCalibrate sets
            // the final flags by this same rule, and the two must stay alike or the share promised
            // here is not the one reported.
            caught += !e.handFound ? e.review : (serious || e.score < t);
        }
        // With a share of 0.9 and 10 wrong answers, 9 caught are enough; the small allowance keeps
        // a rounding error in the product from asking for a tenth. With no wrong answers there is
        // nothing to catch and t = 0 is returned at once.
        if (wrong == 0 || static_cast<double>(caught) >= share * static_cast<double>(wrong) - 1e-9) return t;
    }
    // Reached when even the highest threshold misses the share, for instance because too many
    // wrong answers have no hand and no flag of their own.
    return 101;
}

// Adds one named object to the object the caller has open. The chain ends on the key "auc", so
// exactly one value or null has to follow it.
void writeFigures(JsonWriter& json, const char* name, const Figures& f) {
    json.key(name).beginObject();
    json.key("wrongCaught").value(f.caught).key("wrong").value(f.wrong);
    json.key("rightFlagged").value(f.flagged).key("right").value(f.right).key("auc");
    if (f.auc < 0) json.null(); else json.value(f.auc);
    json.endObject();
}

// share(9, 10) gives "9/10 (90.0 %)". A whole of zero is printed as 0.0 % rather than divided by.
std::string share(size_t part, size_t whole) {
    char text[48];
    std::snprintf(text, sizeof text, "%zu/%zu (%.1f %%)", part, whole, whole ? 100.0 * part / whole : 0.0);
    return text;
}


// Everything the command line asks for.
struct CalibrateCommand {
    std::vector<std::string> roots;
    std::string output = "calibration.json";
    std::string truthFolder;
    // Empty means folds image by image. The text is kept beside the compiled pattern because the
    // JSON and the messages quote it.
    std::string foldsBy;
    std::regex groupPattern;
    double catchShare = 0.9;
    int folds = kDefaultFolds;
    double minIoU = kDefaultMinIoU;
    // Filled through the pointer that calibrateOptions hands to addSegmentationOptions, then
    // copied into the EvaluationOptions.
    bool declareTrueHand = false;
    SegmentOptions options;
    int threads = defaultThreads();
    // All known measures unless --measures narrows the list.
    std::vector<std::string> measures = calibrationMeasureNames();
};

// The handlers hold a reference to `command` and write into it while the line is read, so it has
// to outlive the table. A bad value leaves a handler as a UsageError, before any image is
// segmented.
OptionTable calibrateOptions(CalibrateCommand& command) {
    OptionTable table;
    table.option("-o, --output", "FILE", "where the calibration goes",
                 [&command](const std::string& value) {
                     if (value.empty()) throw UsageError("-o takes a file name");
                     command.output = value;
                 }, "calibration.json");
    table.option("--catch", "F", "the share of the wrong answers the review flag is to catch",
                 [&command](const std::string& value) {
                     const auto n = parseNumberList(value, 1);
                     // Written as "not above 0" so that a value that is not a number is refused as
                     // well: comparing it with 0 gives false.
                     if (!n || !((*n)[0] > 0) || (*n)[0] > 1) throw UsageError("--catch takes a share above 0, at most 1");
                     command.catchShare = (*n)[0];
                 }, "0.9");
    table.option("--folds", "N", "folds of the cross-validation, 2 to 100",
                 [&command](const std::string& value) {
                     const auto n = parseInt(value, 2, 100);
                     if (!n) throw UsageError("--folds takes a count from 2 to 100, not '" + value + "'");
                     command.folds = *n;
                 }, "5");
    table.option("--folds-by", "REGEX",
                 "images whose paths give the same match (its first group when it has one) share a fold: a "
                 "person or a capture day is never judged by a fit that saw it",
                 [&command](const std::string& value) {
                     // Compiling the pattern here turns a malformed one into a usage error instead
                     // of an exception in the middle of the run.
                     try {
                         command.groupPattern = std::regex(value);
                     } catch (const std::regex_error&) {
                         throw UsageError("--folds-by takes a regular expression, not '" + value + "'");
                     }
                     command.foldsBy = value;
                 });
    table.option("--measures", "LIST",
                 "the measures the fit may use, comma-separated names of Quality::measures and score",
                 [&command](const std::string& value) {
                     const std::vector<std::string>& known = calibrationMeasureNames();
                     std::vector<std::string> chosen;
                     size_t start = 0;
                     // For "score,contrast" the first round takes 0 to 5 and moves start to 6; the
                     // second finds no comma, takes the rest up to 14 and moves start to 15, which
                     // ends the loop. Because start may equal the size, a trailing comma yields an
                     // empty name, which is looked up like the others.
                     while (start <= value.size()) {
                         const size_t comma = std::min(value.find(',', start), value.size());
                         const std::string name = value.substr(start, comma - start);
                         if (std::find(known.begin(), known.end(), name) == known.end()) {
                             throw UsageError("--measures: unknown measure '" + name + "'");
                         }
                         // A name given twice is taken once, as two equal columns would share one
                         // measure's weight between them.
                         if (std::find(chosen.begin(), chosen.end(), name) == chosen.end()) chosen.push_back(name);
                         start = comma + 1;
                     }
                     command.measures = chosen;
                 }, "all");
    table.option("--truth-dir", "DIR", "the truth files under DIR (as apply writes them) instead of beside the images",
                 [&command](const std::string& value) {
                     if (value.empty()) throw UsageError("--truth-dir takes a folder name");
                     command.truthFolder = value;
                 });
    table.option("--min-iou", "F", "a palm rectangle overlapping the truth's by less than F is a wrong answer",
                 [&command](const std::string& value) {
                     const auto n = parseNumberList(value, 1);
                     if (!n || (*n)[0] < 0 || (*n)[0] > 1) throw UsageError("--min-iou takes a number from 0 to 1");
                     command.minIoU = (*n)[0];
                 }, "0.5");
    addSegmentationOptions(table, command.options, command.threads, &command.declareTrueHand);
    return table;
}

}  // namespace

OptionTable calibrateOptionTable() { return tableOnOwnTarget<CalibrateCommand>(calibrateOptions); }

// Segments the set once and works on those answers from then on: fits one calibration per fold,
// scores each image with the one that did not see it, picks the threshold on these scores, then
// fits again on everything for the file.
int runCalibrate(const std::vector<std::string>& arguments) {
    CalibrateCommand command;
    const auto status = readCommandLine("calibrate", calibrateOptions(command), arguments, [&command](std::string root) {
        if (root.empty()) throw UsageError("a folder name is empty");
        command.roots.push_back(std::move(root));
    });
    if (status) return *status;
    const std::vector<std::string>& roots = command.roots;
    const std::string& output = command.output;
    const std::string& truthFolder = command.truthFolder;
    const std::string& foldsBy = command.foldsBy;
    const std::regex& groupPattern = command.groupPattern;
    const double catchShare = command.catchShare;
    int folds = command.folds;
    EvaluationOptions options;
    options.segment = command.options;
    options.declareTrueHand = command.declareTrueHand;
    options.minIoU = command.minIoU;
    options.threads = command.threads;
    if (roots.empty()) return usageError("calibrate", "no folder given");

    const LabelledSet set = collectLabelled(roots, truthFolder, "calibrate");
    const std::vector<Labelled>& items = set.items;
    // The calibration never replaces an image or a truth file it was fitted on.
    std::vector<fs::path> read;
    for (const Labelled& item : items) {
        read.push_back(item.image);
        read.push_back(item.truthFile);
    }
    // Checked before evaluateSet, so that a clash is reported before the long part of the run.
    if (std::string clash; !checkOutputs({}, read, {{output, "the calibration (-o)", false}}, clash)) {
        return usageError("calibrate", clash);
    }
    // answers[i] belongs to items[i]; the folds, the fits and the held-out copies below all rely
    // on this shared index.
    const std::vector<Evaluated> answers = evaluateSet(items, options);
    size_t wrongWithHand = 0, rightWithHand = 0;
    for (const Evaluated& e : answers) {
        if (!e.handFound || !judged(e)) continue;
        (e.wrong ? wrongWithHand : rightWithHand) += 1;
    }
    if (wrongWithHand < 2 || rightWithHand < 2) {
        std::fprintf(stderr,
                     "talvik calibrate: %zu labelled images, %zu right and %zu wrong answers with a hand: a fit "
                     "needs at least two of each\n",
                     items.size(), rightWithHand, wrongWithHand);
        return kExitFailed;
    }

    // The folds: by the group the pattern takes from each path, or image by
    // image in the set's order. A path the pattern does not match is a group
    // of its own.
    std::vector<std::string> keys(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string path = items[i].image.generic_string();
        // The whole path is the default key, which makes an unmatched image a group of its own.
        keys[i] = path;
        std::smatch match;
        if (!foldsBy.empty() && std::regex_search(path, match, groupPattern)) {
            // On "set/person12/a.png" the pattern "person(\d+)" gives the key "12", and
            // "person\d+" without a group gives "person12". A group that took no part in the match
            // falls back to the whole match.
            keys[i] = match.size() > 1 && match[1].matched ? match[1].str() : match[0].str();
        }
    }
    std::vector<int> fold(items.size());
    size_t groups = items.size();
    if (!foldsBy.empty()) {
        // Each distinct key gets its rank in the sorted list, and the rank modulo the number of
        // folds is the fold. With 7 groups and 5 folds, ranks 5 and 6 join folds 0 and 1. Equal
        // keys have equal ranks, so a group is never split.
        std::vector<std::string> sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        groups = sorted.size();
        for (size_t i = 0; i < items.size(); ++i) {
            fold[i] = static_cast<int>((std::lower_bound(sorted.begin(), sorted.end(), keys[i]) - sorted.begin()) %
                                       folds);
        }
    } else {
        // Neighbours in the set's order go to different folds, which keeps the fold sizes within
        // one image of each other.
        for (size_t i = 0; i < items.size(); ++i) fold[i] = static_cast<int>(i % static_cast<size_t>(folds));
    }
    // With a single group, holding it out would leave nothing to fit on. Only --folds-by can lead
    // here: without it each image is a group, and the check above has already asked for four
    // answers.
    if (groups < 2) {
        std::fprintf(stderr, "talvik calibrate: --folds-by '%s' puts every image in one group\n", foldsBy.c_str());
        return kExitFailed;
    }
    // With 3 groups and 5 folds only folds 0 to 2 hold images, so the count drops to 3. The fold
    // numbers already given stay valid, since the ranks are all below the number of groups.
    folds = static_cast<int>(std::min<size_t>(static_cast<size_t>(folds), groups));

    const std::vector<std::string>& measures = command.measures;
    // A copy to have the right size; the loop replaces each element once, as each image lies in
    // exactly one fold.
    std::vector<Evaluated> heldOut = answers;
    for (int f = 0; f < folds; ++f) {
        std::vector<bool> use(items.size());
        for (size_t i = 0; i < items.size(); ++i) use[i] = fold[i] != f;
        Calibration part = fit(answers, use, measures);
        part.reviewBelow = 0;  // the scores alone; the threshold is chosen on all folds together
        for (size_t i = 0; i < items.size(); ++i) {
            // Starts from the original answer, so no result of another fold can leak in.
            if (fold[i] == f) heldOut[i] = withCalibration(answers[i], part);
        }
    }
    const int threshold = thresholdFor(heldOut, catchShare);
    // The fold calibrations had a threshold of 0, so their flags are set again here with the
    // chosen one. Answers without a hand keep theirs, as in thresholdFor.
    for (Evaluated& e : heldOut) {
        if (!e.handFound) continue;
        bool serious = false;
        for (const QualityReason& r : e.quality.reasons) serious = serious || r.serious;
        e.review = serious || e.score < threshold;
    }
    // This fit goes into the file. The held-out figures come from the fold fits, which saw fewer
    // images, and so estimate how it does on images it has not seen.
    Calibration calibration = fit(answers, std::vector<bool>(items.size(), true), measures);
    calibration.reviewBelow = threshold;
    // The same images under the built-in score and flag, for comparison with the held-out figures.
    const Figures before = figuresOf(answers);
    const Figures after = figuresOf(heldOut);

    JsonWriter json(2);
    json.beginObject().key("talvikCalibration").value(1);
    json.key("intercept").value(calibration.intercept).key("terms").beginArray();
    for (const Calibration::Term& t : calibration.terms) {
        json.beginObject().key("measure").value(t.measure).key("centre").value(t.centre);
        json.key("scale").value(t.scale).key("weight").value(t.weight).endObject();
    }
    json.endArray().key("reviewBelow").value(threshold).key("catch").value(catchShare);
    // Records what the fit was made from; `folds` is the count actually used, which can be lower
    // than the one asked for.
    json.key("set").beginObject().key("images").value(items.size()).key("rightWithHand").value(rightWithHand);
    json.key("wrongWithHand").value(wrongWithHand).key("folds").value(folds).key("foldsBy");
    if (foldsBy.empty()) json.null(); else json.value(foldsBy);
    json.key("minIoU").value(options.minIoU).endObject();
    writeFigures(json, "heldOut", after);
    writeFigures(json, "uncalibrated", before);
    json.endObject();
    if (std::string why; !io::writeTextFile(output, json.text() + "\n", why)) {
        std::fprintf(stderr, "talvik calibrate: cannot write %s: %s\n", output.c_str(), why.c_str());
        return kExitFailed;
    }
    std::printf("talvik calibrate: %zu labelled images, %zu right and %zu wrong answers with a hand, %d folds%s\n",
                items.size(), rightWithHand, wrongWithHand, folds, foldsBy.empty() ? "" : " by group");
    std::printf("review below %d, chosen to catch %.0f %% of the wrong answers; held-out figures:\n", threshold,
                100 * catchShare);
    std::printf("  %-14s %-22s %-22s %s\n", "", "wrong caught", "right flagged", "AUC");
    std::printf("  %-14s %-22s %-22s %.3f\n", "built-in", share(before.caught, before.wrong).c_str(),
                share(before.flagged, before.right).c_str(), before.auc);
    std::printf("  %-14s %-22s %-22s %.3f\n", "calibrated", share(after.caught, after.wrong).c_str(),
                share(after.flagged, after.right).c_str(), after.auc);
    std::printf("written to %s\n", output.c_str());
    // Truth files or folders that could not be used make the exit status a failure even though the
    // calibration has been written from the rest.
    return set.badTruth == 0 && set.badRoots == 0 && set.unreadableFolders == 0 ? kExitOk : kExitFailed;
}

}  // namespace talvik::cli
