// The labelled images of evaluate and calibrate: the images of the folders
// named that have a truth file (beside them, or in a truth folder), each
// segmented as segment does and its answer judged against its truth.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <talvik/talvik.hpp>

#include "batch/process_image.h"
#include "synth/truth_file.h"

namespace talvik::cli {

// A palm rectangle that overlaps the truth by less than this (intersection
// over union; --min-iou sets another) is far off: it misses a large part of
// the palm or covers much that is not palm. The segmentation's rectangle is
// leaned over the fingers and 10 % wider than the hand, so even on a plain
// print it overlaps the truth's upright palm by only about 0.65.
inline constexpr double kDefaultMinIoU = 0.5;

struct Labelled {
    std::filesystem::path image;
    std::string group;
    synth::SynthTruth truth;
    int record = 0;  // the record of a transaction, 0 for an image file
    std::filesystem::path truthFile;  // where its truth was read from
};

struct LabelledSet {
    std::vector<Labelled> items;  // in a fixed order, whatever order the folders list them in
    size_t withoutTruth = 0;
    size_t badTruth = 0;
    size_t badRoots = 0;
    size_t unreadableFolders = 0;  // below the roots: said, counted, not skipped quietly
};

// The images below the roots (folders or files) with a truth file: beside
// the image (NAME.truth.json), or with a truth folder, in it under the
// image's path below the inputs' common folder, as talvik apply names them.
// A transaction's palm records each have their own, NAME-r3.truth.json for
// record 3.
// Problems go to stderr as "talvik COMMAND: ...".
LabelledSet collectLabelled(const std::vector<std::string>& roots, const std::string& truthFolder,
                            const char* command);

enum class Answer { Left, Right, NoHand, Failed };

struct Evaluated {
    Answer answer = Answer::Failed;
    bool unreadable = false;  // the image could not be read: a wrong answer, and said
    bool handFound = false;
    bool sideRight = false;
    std::vector<int> codes;  // as reported, left to right
    bool codesGiven = false;
    bool codesRight = false;
    bool iouGiven = false;
    double iou = 0;
    bool palmFarOff = false;
    bool wrong = false;
    const char* why = "";
    Quality quality;  // as the segmentation gave it
    double score = 0;  // the quality's score and flag as judged (calibrated or not)
    bool review = false;
    std::vector<std::string> reasons;  // their identifiers
    RecordFields record;               // of a transaction's record
};

struct EvaluationOptions {
    SegmentOptions segment;
    bool declareTrueHand = false;  // --hand truth
    double minIoU = kDefaultMinIoU;
    int threads = 1;
};

// Segments every item (without cut-outs) and judges its answer; the
// options' calibration, if any, is left out: the scores are the built-in
// ones (see withCalibration).
std::vector<Evaluated> evaluateSet(const std::vector<Labelled>& items, const EvaluationOptions& options);

// The answer judged with the calibration's score and flag instead.
Evaluated withCalibration(const Evaluated& e, const Calibration& calibration);

}  // namespace talvik::cli
