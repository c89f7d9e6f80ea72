// talvik evaluate DIR... [--json] [--reasons] [--mirror] [--hand left|right|truth]
//                 [--polarity auto|as-given|inverted] [--min-iou F] [-j N]
//                 [--truth-dir DIR] [--calibration FILE]
//
// Segments every image that has a truth file, the way segment does, and
// compares the answers with the truth: overall and per folder; with a
// calibration, its figures beside the built-in score's.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <memory>
#include <vector>

#include "commands/arguments.h"
#include "commands/command_options.h"
#include "commands/segmentation_options.h"
#include "batch/batch_runner.h"
#include "batch/input_list.h"
#include "commands/commands.h"
#include "batch/process_image.h"
#include "batch/record_jobs.h"
#include "output/json_writer.h"
#include "synth/scoring.h"
#include "synth/truth_file.h"
#include "commands/labelled_set.h"

namespace talvik::cli {

namespace fs = std::filesystem;

namespace {

// Sums for one group of images or for all of them. Shares are kept as a count and its own
// denominator, since not every image can be judged on every point: `codesGiven` and `iouGiven` can
// be smaller than `images`.
struct Tally {
    size_t images = 0;
    size_t failed = 0;
    size_t sideRight = 0;
    size_t codesGiven = 0;
    size_t codesRight = 0;
    size_t iouGiven = 0;
    size_t iouGood = 0;
    // The sum over the `iouGiven` images; the mean is formed only on output, where a count of zero
    // can be told apart.
    double iouSum = 0;
    size_t wrong = 0;
    size_t wrongCaught = 0;
    size_t wrongJudged = 0;
    size_t rightFlagged = 0;
    size_t rightJudged = 0;
    // Kept one by one rather than summed, as the area under the curve needs the single scores.
    std::vector<double> rightScores;
    std::vector<double> wrongScores;
    // Per reason identifier: on how many of the judged wrong and right
    // answers it was given.
    std::map<std::string, std::pair<size_t, size_t>> reasons;

    // Takes flag and score from the answer as it stands, so the same code counts the built-in
    // answers and the recalibrated ones. The boolean members are added as 0 or 1.
    void add(const Evaluated& e) {
        ++images;
        failed += e.answer == Answer::Failed;
        sideRight += e.sideRight;
        codesGiven += e.codesGiven;
        // codesRight counts only where codes were given, which keeps the numerator within its
        // denominator.
        codesRight += e.codesGiven && e.codesRight;
        if (e.iouGiven) {
            ++iouGiven;
            // The comparison with the IoU limit was made during the evaluation; only its outcome
            // is counted here.
            iouGood += !e.palmFarOff;
            iouSum += e.iou;
        }
        wrong += e.wrong;
        if (e.wrong) {
            // Wrong answers go into the review's split without exception, also a wrong "no hand
            // found".
            ++wrongJudged;
            wrongCaught += e.review;
            wrongScores.push_back(e.score);
            for (const std::string& id : e.reasons) ++reasons[id].first;
        } else if (e.answer != Answer::NoHand) {
            // A right "no hand found" is left out of the review's split: the
            // answer itself already says there is nothing to keep, and its
            // review flag is always set.
            ++rightJudged;
            rightFlagged += e.review;
            rightScores.push_back(e.score);
            for (const std::string& id : e.reasons) ++reasons[id].second;
        }
    }
};

// ratio(9, 10) gives "9/10  90.0%": the percentage is padded to five characters, enough for 100.0.
// A whole of zero gives "-", since there is no share to speak of.
std::string ratio(size_t part, size_t whole) {
    if (whole == 0) return "-";
    char text[48];
    std::snprintf(text, sizeof text, "%zu/%zu %5.1f%%", part, whole, 100.0 * part / whole);
    return text;
}

std::string fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// names[g] and tallies[g] describe the same group, so the two lists must have the same length and
// order.
void printTable(const std::vector<std::string>& names, const std::vector<Tally>& tallies, const Tally& all,
                double minIoU) {
    // Five is the length of the heading "group"; longer group names widen the column.
    size_t width = 5;
    for (const std::string& name : names) width = std::max(width, name.size());
    const int w = static_cast<int>(width);
    // The column widths here are repeated in the row format below, and a change to one needs the
    // same change to the other.
    std::printf("%-*s %6s  %-15s %-15s %5s  %-15s %-15s %-15s %-15s %5s\n", w, "group", "images", "hand side",
                "finger codes", "IoU", ("palm IoU>=" + fixed(minIoU, 2)).c_str(), "wrong answers", "wrong caught",
                "right flagged", "AUC");
    // Each row computes its area from its own scores. The one for "all" comes from the pooled
    // scores and is not an average of the groups' areas.
    auto row = [&](const std::string& name, const Tally& t) {
        const double auc = synth::rocArea(t.rightScores, t.wrongScores);
        // The c_str() pointers refer to temporary strings that live until the printf call is done,
        // so they must not be moved into variables of their own.
        std::printf("%-*s %6zu  %-15s %-15s %5s  %-15s %-15s %-15s %-15s %5s\n", w, name.c_str(), t.images,
                    ratio(t.sideRight, t.images).c_str(), ratio(t.codesRight, t.codesGiven).c_str(),
                    t.iouGiven ? fixed(t.iouSum / t.iouGiven, 2).c_str() : "-",
                    ratio(t.iouGood, t.iouGiven).c_str(), ratio(t.wrong, t.images).c_str(),
                    ratio(t.wrongCaught, t.wrongJudged).c_str(), ratio(t.rightFlagged, t.rightJudged).c_str(),
                    auc < 0 ? "-" : fixed(auc, 3).c_str());
    };
    for (size_t g = 0; g < names.size(); ++g) row(names[g], tallies[g]);
    row("all", all);
}

// How often each reason comes with a wrong and with a right answer.
void printReasons(const Tally& all) {
    std::printf("\n%-24s %-17s %-17s\n", "reason", "on wrong answers", "on right answers");
    for (const auto& [id, counts] : all.reasons) {
        std::printf("%-24s %-17s %-17s\n", id.c_str(), ratio(counts.first, all.wrongJudged).c_str(),
                    ratio(counts.second, all.rightJudged).c_str());
    }
}

// Writes its keys into an object the caller has opened and must close, which lets the same figures
// stand under "overall", "calibrated" and each group.
void writeTally(JsonWriter& json, const Tally& t) {
    auto part = [&](const char* name, size_t right, size_t of) {
        json.key(name).beginObject().key("right").value(right).key("of").value(of).endObject();
    };
    json.key("images").value(t.images).key("failed").value(t.failed);
    part("handSide", t.sideRight, t.images);
    part("fingerCodes", t.codesRight, t.codesGiven);
    json.key("palmIoU").beginObject().key("mean");
    // Null rather than 0 when no overlap was measured, which also avoids dividing by zero.
    if (t.iouGiven) json.value(t.iouSum / t.iouGiven); else json.null();
    json.key("atLeastThreshold").value(t.iouGood).key("of").value(t.iouGiven).endObject();
    json.key("wrong").value(t.wrong);
    const double auc = synth::rocArea(t.rightScores, t.wrongScores);
    // This object stays open across the area and the reasons; the last line of the function closes
    // it.
    json.key("review").beginObject()
        .key("wrongCaught").value(t.wrongCaught).key("wrong").value(t.wrongJudged)
        .key("rightFlagged").value(t.rightFlagged).key("right").value(t.rightJudged)
        .key("auc");
    // A negative area means none could be computed.
    if (auc < 0) json.null(); else json.value(auc);
    json.key("reasons").beginArray();
    for (const auto& [id, counts] : t.reasons) {
        json.beginObject().key("id").value(id).key("wrong").value(counts.first).key("right").value(counts.second);
        json.endObject();
    }
    json.endArray().endObject();
}

// "none" is also what truthName gives for a picture without a hand, so in the JSON a right
// answer's "truth" and "answer" are the same word.
const char* answerName(Answer a) {
    switch (a) {
        case Answer::Left: return "left";
        case Answer::Right: return "right";
        case Answer::NoHand: return "none";
        // Leaves the switch for the return at the end, which also covers a value outside the
        // enumeration.
        case Answer::Failed: break;
    }
    return "failed";
}

const char* truthName(synth::TruthHand h) {
    return h == synth::TruthHand::Left ? "left" : h == synth::TruthHand::Right ? "right" : "none";
}

// Everything the command line asks for.
struct EvaluateCommand {
    std::vector<std::string> roots;
    bool jsonOutput = false;
    bool declareTrueHand = false;
    bool listReasons = false;
    // The help text of --min-iou names its default in words, so the two have to be changed
    // together.
    double minIoU = kDefaultMinIoU;
    SegmentOptions options;
    int threads = defaultThreads();
    std::string truthFolder;
    // Empty means no calibration was asked for, and everything about one is skipped.
    std::string calibrationPath;
};

// The handlers write into `command` by reference, so it must outlive the table. They check the
// form of a value; whether a file or folder can be read shows later.
OptionTable evaluateOptions(EvaluateCommand& command) {
    OptionTable table;
    table.flag("--json", "one JSON object instead: the figures and every image's answer",
               [&command] { command.jsonOutput = true; });
    table.flag("--reasons", "also how often each review reason comes with a wrong and with a right answer",
               [&command] { command.listReasons = true; });
    table.option("--min-iou", "F",
                 "a palm rectangle overlapping the truth's by less than F (intersection over union) is far off: "
                 "a wrong answer (default 0.5)",
                 [&command](const std::string& value) {
                     const auto n = parseNumberList(value, 1);
                     if (!n || (*n)[0] < 0 || (*n)[0] > 1) throw UsageError("--min-iou takes a number from 0 to 1");
                     command.minIoU = (*n)[0];
                 });
    table.option("--truth-dir", "DIR",
                 "the truth files under DIR, named after each image's path below the inputs' common folder as "
                 "apply writes them, instead of beside the images",
                 [&command](const std::string& value) {
                     if (value.empty()) throw UsageError("--truth-dir takes a folder name");
                     command.truthFolder = value;
                 });
    table.option("--calibration", "FILE",
                 "also the figures of that calibration's score and review flag (talvik calibrate), beside the "
                 "built-in ones",
                 [&command](const std::string& value) {
                     if (value.empty()) throw UsageError("--calibration takes a file name");
                     command.calibrationPath = value;
                 });
    addSegmentationOptions(table, command.options, command.threads, &command.declareTrueHand);
    return table;
}

}  // namespace

OptionTable evaluateOptionTable() { return tableOnOwnTarget<EvaluateCommand>(evaluateOptions); }

// Segments each image once, then tallies the answers per group and overall. A calibration does not
// lead to a second segmentation: it only gives the same answers another score and flag.
int runEvaluate(const std::vector<std::string>& arguments) {
    EvaluateCommand command;
    const auto status = readCommandLine("evaluate", evaluateOptions(command), arguments, [&command](std::string root) {
        if (root.empty()) throw UsageError("a folder name is empty");
        command.roots.push_back(std::move(root));
    });
    if (status) return *status;
    const std::vector<std::string>& roots = command.roots;
    const bool jsonOutput = command.jsonOutput;
    const bool listReasons = command.listReasons;
    const std::string& truthFolder = command.truthFolder;
    const std::string& calibrationPath = command.calibrationPath;
    if (roots.empty()) return usageError("evaluate", "no folder given");
    EvaluationOptions options;
    options.segment = command.options;
    options.declareTrueHand = command.declareTrueHand;
    options.minIoU = command.minIoU;
    options.threads = command.threads;
    Calibration calibration;
    // Read before the images are segmented, so a file that cannot be used ends the run at once
    // rather than after all the work.
    if (!calibrationPath.empty()) {
        std::string why;
        if (!Calibration::readFile(calibrationPath, calibration, why)) {
            std::fprintf(stderr, "talvik evaluate: %s\n", why.c_str());
            return kExitFailed;
        }
    }

    const LabelledSet set = collectLabelled(roots, truthFolder, "evaluate");
    const std::vector<Labelled>& items = set.items;
    // Without this stop the report would be a table of dashes.
    if (items.empty()) {
        std::fprintf(stderr, "talvik evaluate: no image with a truth file (%s)\n",
                     truthFolder.empty() ? "NAME.truth.json beside NAME.png" : ("in " + truthFolder).c_str());
        return kExitFailed;
    }
    // evaluated[i] belongs to items[i], an order the tallies and the per-image results both depend
    // on.
    const std::vector<Evaluated> evaluated = evaluateSet(items, options);
    const bool calibrated = !calibrationPath.empty();
    std::vector<Evaluated> recalibrated;
    // Stays empty without a calibration, so nothing may index it unless `calibrated` is true.
    if (calibrated) {
        for (const Evaluated& e : evaluated) recalibrated.push_back(withCalibration(e, calibration));
    }

    // Adds each answer to its group and to the total in one pass. The groups come from the items,
    // not from the answers, so the built-in and the calibrated call give the same names in the
    // same order.
    const auto tallyOf = [&](const std::vector<Evaluated>& answers, std::vector<std::string>& names,
                             std::vector<Tally>& tallies, Tally& all) {
        // The map sorts the groups by name, which makes the order of the rows independent of the
        // order of the images.
        std::map<std::string, Tally> groups;
        for (size_t i = 0; i < items.size(); ++i) {
            groups[items[i].group].add(answers[i]);
            all.add(answers[i]);
        }
        for (const auto& [name, tally] : groups) {
            names.push_back(name);
            tallies.push_back(tally);
        }
    };
    std::vector<std::string> names;
    std::vector<Tally> tallies;
    Tally all;
    tallyOf(evaluated, names, tallies, all);
    size_t unreadableImages = 0;
    // Counted for the report only; these images are already in the tallies like the others.
    for (const Evaluated& e : evaluated) unreadableImages += e.unreadable ? 1 : 0;
    std::vector<std::string> calibratedNames;
    std::vector<Tally> calibratedTallies;
    Tally calibratedAll;
    if (calibrated) tallyOf(recalibrated, calibratedNames, calibratedTallies, calibratedAll);

    if (jsonOutput) {
        JsonWriter json(2);
        // States beside the figures what they rest on: the IoU limit and how much was left out or
        // could not be read.
        json.beginObject().key("minIoU").value(options.minIoU).key("withoutTruth").value(set.withoutTruth);
        json.key("badTruth").value(set.badTruth).key("unreadableFolders").value(set.unreadableFolders);
        json.key("unreadableImages").value(unreadableImages).key("overall").beginObject();
        writeTally(json, all);
        json.endObject();
        if (calibrated) {
            // The same answers judged by the calibration's score and flag.
            json.key("calibration").value(calibrationPath).key("calibrated").beginObject();
            writeTally(json, calibratedAll);
            json.endObject();
        }
        // The groups are given with the built-in figures; the calibration's appear as a total
        // above and per image below.
        json.key("groups").beginArray();
        for (size_t g = 0; g < names.size(); ++g) {
            json.beginObject().key("group").value(names[g]);
            writeTally(json, tallies[g]);
            json.endObject();
        }
        json.endArray().key("results").beginArray();
        for (size_t i = 0; i < items.size(); ++i) {
            const Evaluated& e = evaluated[i];
            json.beginObject().key("file").value(items[i].image.generic_string());
            // Only an image that is a record inside a file has an index above 0; a plain image
            // gets no "record" key.
            if (e.record.index > 0) {
                json.key("record");
                writeRecordJson(json, e.record);
            }
            json.key("group").value(items[i].group);
            json.key("truth").value(truthName(items[i].truth.hand)).key("answer").value(answerName(e.answer));
            json.key("handSideRight").value(e.sideRight);
            json.key("fingerCodes").beginArray(true);
            for (const int code : e.codes) json.value(code);
            json.endArray().key("fingerCodesRight");
            // Null says that there were no codes to compare, which false would turn into a
            // mistake. The IoU below is treated the same way.
            if (e.codesGiven) json.value(e.codesRight); else json.null();
            json.key("iou");
            if (e.iouGiven) json.value(e.iou); else json.null();
            json.key("wrong").value(e.wrong).key("why").value(e.why);
            json.key("score").value(e.score).key("review").value(e.review);
            // The built-in score and flag stay under their own keys, so both judgements of an
            // image can be compared side by side.
            if (calibrated) {
                json.key("calibratedScore").value(recalibrated[i].score);
                json.key("calibratedReview").value(recalibrated[i].review);
            }
            json.key("reasons").beginArray(true);
            for (const std::string& id : e.reasons) json.value(id);
            json.endArray();
            json.endObject();
        }
        json.endArray().endObject();
        std::printf("%s\n", json.text().c_str());
    } else {
        // The counts of what was left out are added only when they are not zero, so an ordinary
        // run has a short first line.
        std::printf("talvik evaluate: %zu labelled images in %zu groups", items.size(), names.size());
        if (set.withoutTruth) std::printf(", %zu without a truth file left out", set.withoutTruth);
        if (set.unreadableFolders) {
            std::printf(", %zu folders that could not be read left out", set.unreadableFolders);
        }
        if (unreadableImages) std::printf(", %zu images that could not be read counted wrong", unreadableImages);
        std::printf("; a wrong answer: a wrong hand side, no hand found on a hand, a hand on a picture\n"
                    "without one, a palm rectangle with IoU below %.2f against the truth, or an answer\n"
                    "reviewed as wrong\n\n", options.minIoU);
        // Both tables are printed with the same function and limit. Between them only the review's
        // columns can differ, as the calibration changes score and flag but not the answers.
        printTable(names, tallies, all, options.minIoU);
        if (calibrated) {
            std::printf("\nwith the calibration %s (the same answers, its score and review flag):\n\n",
                        calibrationPath.c_str());
            printTable(calibratedNames, calibratedTallies, calibratedAll, options.minIoU);
        }
        // Counted from the built-in answers, also when a calibration is given.
        if (listReasons) printReasons(all);
    }
    // The status tells whether the labelled set could be read in full, not how good the answers
    // were: wrong answers do not make it fail, and neither do unreadable images, which count as
    // wrong in the figures.
    return set.badTruth == 0 && set.badRoots == 0 && set.unreadableFolders == 0 ? kExitOk : kExitFailed;
}

}  // namespace talvik::cli
