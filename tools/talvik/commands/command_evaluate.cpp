// talvik evaluate DIR... [--json] [--reasons] [--mirror] [--hand left|right|truth]
//                 [--polarity auto|as-given|inverted] [--min-iou F] [-j N]
//
// Segments every image that has a truth file beside it, the way segment
// does, and compares the answers with the truth: overall and per folder.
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

namespace talvik::cli {

namespace fs = std::filesystem;

namespace {

// A palm rectangle that overlaps the truth by less than this (intersection
// over union; --min-iou sets another) is far off: it misses a large part of
// the palm or covers much that is not palm. The segmentation's rectangle is leaned over the
// fingers and 10 % wider than the hand, so even on a plain print it
// overlaps the truth's upright palm by only about 0.65.
constexpr double kDefaultMinIoU = 0.5;

struct Labelled {
    fs::path image;
    std::string group;
    synth::SynthTruth truth;
    int record = 0;  // the record of a transaction, 0 for an image file
};

enum class Answer { Left, Right, NoHand, Failed };

struct Evaluated {
    Answer answer = Answer::Failed;
    bool sideRight = false;
    std::vector<int> codes;  // as reported, left to right
    bool codesGiven = false;
    bool codesRight = false;
    bool iouGiven = false;
    double iou = 0;
    bool palmFarOff = false;
    bool wrong = false;
    const char* why = "";
    double score = 0;  // the quality of the answer
    bool review = false;
    std::vector<std::string> reasons;  // their identifiers
    RecordFields record;
};

struct Tally {
    size_t images = 0;
    size_t failed = 0;
    size_t sideRight = 0;
    size_t codesGiven = 0;
    size_t codesRight = 0;
    size_t iouGiven = 0;
    size_t iouGood = 0;
    double iouSum = 0;
    size_t wrong = 0;
    size_t wrongCaught = 0;
    size_t wrongJudged = 0;
    size_t rightFlagged = 0;
    size_t rightJudged = 0;
    std::vector<double> rightScores;
    std::vector<double> wrongScores;
    // Per reason identifier: on how many of the judged wrong and right
    // answers it was given.
    std::map<std::string, std::pair<size_t, size_t>> reasons;

    void add(const Evaluated& e) {
        ++images;
        failed += e.answer == Answer::Failed;
        sideRight += e.sideRight;
        codesGiven += e.codesGiven;
        codesRight += e.codesGiven && e.codesRight;
        if (e.iouGiven) {
            ++iouGiven;
            iouGood += !e.palmFarOff;
            iouSum += e.iou;
        }
        wrong += e.wrong;
        if (e.wrong) {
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

std::string nameOf(const fs::path& folder) {
    fs::path name = folder.lexically_normal().filename();
    if (name.empty()) name = folder.lexically_normal().parent_path().filename();
    return name.empty() || name == "." ? "." : name.generic_string();
}

// The folder below the root, or the root's own name for the images right in
// it; with several roots their names keep groups of the same name apart.
std::string groupOf(const fs::path& root, const fs::path& image, bool prefixRoot) {
    const fs::path folder = image.parent_path().lexically_relative(root);
    if (folder.empty() || folder == ".") return nameOf(root);
    return prefixRoot ? nameOf(root) + "/" + folder.generic_string() : folder.generic_string();
}

Evaluated evaluate(const Labelled& item, const ImageReport& report, double minIoU) {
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
        e.codesRight = e.codes == truth.fingerCodes;
    }
    if (truth.hand != TruthHand::None && truth.hasPalm && handFound) {
        double corners[4][2];
        for (int c = 0; c < 4; ++c) {
            corners[c][0] = result.corners.points[c].x;
            corners[c][1] = result.corners.points[c].y;
        }
        e.iouGiven = true;
        e.iou = synth::quadIoU(corners, truth.palmCorners);
        e.palmFarOff = e.iou < minIoU;
    }
    if (e.answer == Answer::Failed) {
        e.wrong = true;
        e.why = "failed";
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
    e.score = result.quality.score;
    e.review = result.quality.review;
    for (const QualityReason& reason : result.quality.reasons) e.reasons.push_back(reason.id);
    return e;
}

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

void printTable(const std::vector<std::string>& names, const std::vector<Tally>& tallies, const Tally& all,
                double minIoU) {
    size_t width = 5;
    for (const std::string& name : names) width = std::max(width, name.size());
    const int w = static_cast<int>(width);
    std::printf("%-*s %6s  %-15s %-15s %5s  %-15s %-15s %-15s %-15s %5s\n", w, "group", "images", "hand side",
                "finger codes", "IoU", ("palm IoU>=" + fixed(minIoU, 2)).c_str(), "wrong answers", "wrong caught",
                "right flagged", "AUC");
    auto row = [&](const std::string& name, const Tally& t) {
        const double auc = synth::rocArea(t.rightScores, t.wrongScores);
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

void writeTally(JsonWriter& json, const Tally& t) {
    auto part = [&](const char* name, size_t right, size_t of) {
        json.key(name).beginObject().key("right").value(right).key("of").value(of).endObject();
    };
    json.key("images").value(t.images).key("failed").value(t.failed);
    part("handSide", t.sideRight, t.images);
    part("fingerCodes", t.codesRight, t.codesGiven);
    json.key("palmIoU").beginObject().key("mean");
    if (t.iouGiven) json.value(t.iouSum / t.iouGiven); else json.null();
    json.key("atLeastThreshold").value(t.iouGood).key("of").value(t.iouGiven).endObject();
    json.key("wrong").value(t.wrong);
    const double auc = synth::rocArea(t.rightScores, t.wrongScores);
    json.key("review").beginObject()
        .key("wrongCaught").value(t.wrongCaught).key("wrong").value(t.wrongJudged)
        .key("rightFlagged").value(t.rightFlagged).key("right").value(t.rightJudged)
        .key("auc");
    if (auc < 0) json.null(); else json.value(auc);
    json.key("reasons").beginArray();
    for (const auto& [id, counts] : t.reasons) {
        json.beginObject().key("id").value(id).key("wrong").value(counts.first).key("right").value(counts.second);
        json.endObject();
    }
    json.endArray().endObject();
}

const char* answerName(Answer a) {
    switch (a) {
        case Answer::Left: return "left";
        case Answer::Right: return "right";
        case Answer::NoHand: return "none";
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
    double minIoU = kDefaultMinIoU;
    SegmentOptions options;
    int threads = defaultThreads();
};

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
    addSegmentationOptions(table, command.options, command.threads, &command.declareTrueHand);
    return table;
}

}  // namespace

OptionTable evaluateOptionTable() { return tableOnOwnTarget<EvaluateCommand>(evaluateOptions); }

int runEvaluate(const std::vector<std::string>& arguments) {
    EvaluateCommand command;
    const auto status = readCommandLine("evaluate", evaluateOptions(command), arguments, [&command](std::string root) {
        if (root.empty()) throw UsageError("a folder name is empty");
        command.roots.push_back(std::move(root));
    });
    if (status) return *status;
    const std::vector<std::string>& roots = command.roots;
    const bool jsonOutput = command.jsonOutput;
    const bool declareTrueHand = command.declareTrueHand;
    const bool listReasons = command.listReasons;
    const double minIoU = command.minIoU;
    const int threads = command.threads;
    SegmentOptions& options = command.options;
    if (roots.empty()) return usageError("evaluate", "no folder given");

    // The images in a fixed order, whatever order the folders list them in.
    std::vector<Labelled> items;
    size_t withoutTruth = 0;
    size_t badTruth = 0;
    size_t badRoots = 0;
    for (const std::string& root : roots) {
        // The images as segment finds them: by their content, in sorted
        // order; other files (the truth files among them) left out quietly.
        std::vector<fs::path> images;
        std::error_code error;
        std::string problem;
        if (fs::is_regular_file(root, error) || fs::is_directory(root, error)) {
            for (const InputFile& input : expandInputs({root}, {}, [](const std::string&) {},
                                                       [&problem](const std::string& message) {
                                                           if (problem.empty()) problem = message;
                                                       })) {
                images.emplace_back(input.path);
            }
        } else if (!error) {
            error = std::make_error_code(std::errc::no_such_file_or_directory);
        }
        if (error || !problem.empty() || images.empty()) {
            std::fprintf(stderr, "talvik evaluate: %s: %s\n", root.c_str(),
                         error ? error.message().c_str() : !problem.empty() ? problem.c_str() : "no image files");
            ++badRoots;
            continue;
        }
        const fs::path base = fs::is_directory(root, error) ? fs::path(root) : fs::path(root).parent_path();
        for (const fs::path& image : images) {
            // A transaction's palm records, each with its own truth file.
            const TransactionPlan plan = planTransaction(image.string(), RecordChoice{});
            if (plan.transaction) {
                for (const RecordItem& record : plan.records) {
                    const fs::path truthPath = synth::truthPathForRecord(image, record.index);
                    if (!fs::exists(truthPath, error)) {
                        ++withoutTruth;
                        continue;
                    }
                    Labelled item{image, groupOf(base, image, roots.size() > 1), {}, record.index};
                    std::string why;
                    if (!synth::readTruthFile(truthPath, item.truth, why)) {
                        std::fprintf(stderr, "talvik evaluate: %s\n", why.c_str());
                        ++badTruth;
                        continue;
                    }
                    items.push_back(std::move(item));
                }
                if (!plan.damage.empty()) {
                    std::fprintf(stderr, "talvik evaluate: %s: %s\n", image.string().c_str(),
                                 plan.damage.c_str());
                }
                continue;
            }
            const fs::path truthPath = synth::truthPathFor(image);
            if (!fs::exists(truthPath, error)) {
                ++withoutTruth;
                continue;
            }
            Labelled item{image, groupOf(base, image, roots.size() > 1), {}};
            std::string why;
            if (!synth::readTruthFile(truthPath, item.truth, why)) {
                std::fprintf(stderr, "talvik evaluate: %s\n", why.c_str());
                ++badTruth;
                continue;
            }
            items.push_back(std::move(item));
        }
    }
    if (items.empty()) {
        std::fprintf(stderr, "talvik evaluate: no image with a truth file (NAME.truth.json beside NAME.png)\n");
        return kExitFailed;
    }

    // The answers alone: no cut-out is made or written.
    options.palm = false;
    std::vector<Evaluated> evaluated(items.size());
    runBatch(
        items.size(), threads,
        [&](Segmenter& segmenter, size_t i) {
            ImageJob job;
            job.input = items[i].image.string();
            job.record = items[i].record;
            SegmentOptions mine = options;
            // A camera photo is segmented as segment --mirror would.
            if (items[i].truth.cameraLayout) mine.mirror = !options.mirror;
            if (declareTrueHand && items[i].truth.hand != synth::TruthHand::None) {
                mine.segmentation.hand =
                    items[i].truth.hand == synth::TruthHand::Left ? DeclaredHand::Left : DeclaredHand::Right;
            }
            return processImage(segmenter, job, mine);
        },
        [&](size_t i, const ImageReport& report) {
            evaluated[i] = evaluate(items[i], report, minIoU);
            evaluated[i].record = report.record;
        });

    std::map<std::string, Tally> groups;
    Tally all;
    for (size_t i = 0; i < items.size(); ++i) {
        groups[items[i].group].add(evaluated[i]);
        all.add(evaluated[i]);
    }
    std::vector<std::string> names;
    std::vector<Tally> tallies;
    for (const auto& [name, tally] : groups) {
        names.push_back(name);
        tallies.push_back(tally);
    }

    if (jsonOutput) {
        JsonWriter json(2);
        json.beginObject().key("minIoU").value(minIoU).key("withoutTruth").value(withoutTruth);
        json.key("badTruth").value(badTruth).key("overall").beginObject();
        writeTally(json, all);
        json.endObject().key("groups").beginArray();
        for (size_t g = 0; g < names.size(); ++g) {
            json.beginObject().key("group").value(names[g]);
            writeTally(json, tallies[g]);
            json.endObject();
        }
        json.endArray().key("results").beginArray();
        for (size_t i = 0; i < items.size(); ++i) {
            const Evaluated& e = evaluated[i];
            json.beginObject().key("file").value(items[i].image.generic_string());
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
            if (e.codesGiven) json.value(e.codesRight); else json.null();
            json.key("iou");
            if (e.iouGiven) json.value(e.iou); else json.null();
            json.key("wrong").value(e.wrong).key("why").value(e.why);
            json.key("score").value(e.score).key("review").value(e.review).key("reasons").beginArray(true);
            for (const std::string& id : e.reasons) json.value(id);
            json.endArray();
            json.endObject();
        }
        json.endArray().endObject();
        std::printf("%s\n", json.text().c_str());
    } else {
        std::printf("talvik evaluate: %zu labelled images in %zu groups", items.size(), names.size());
        if (withoutTruth) std::printf(", %zu without a truth file left out", withoutTruth);
        std::printf("; a wrong answer: a wrong hand side, no hand found on a hand, a hand on a picture\n"
                    "without one, or a palm rectangle with IoU below %.2f against the truth\n\n", minIoU);
        printTable(names, tallies, all, minIoU);
        if (listReasons) printReasons(all);
    }
    return badTruth == 0 && badRoots == 0 ? kExitOk : kExitFailed;
}

}  // namespace talvik::cli
