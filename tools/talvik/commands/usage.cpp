/*
 * Composes the help texts and the one-line usage errors. Each command has a fixed text before its
 * options and one after them, and commandText() puts the option lines between the two, taken from
 * the command's own table. usageText() gives one command's text or joins them all. The option
 * lines follow the declarations by themselves, but the synopses and descriptions are written by
 * hand and must be changed along with the options and the behaviour they mention.
 */
#include <cstdio>
#include <string>

#include "commands/command_options.h"
#include "commands/commands.h"

namespace talvik::cli {
namespace {

// Ends with a line break, as the option lines follow directly. Lines are broken by hand here,
// since only the option lines go through wrap().
const char* const kSegment =
    "talvik segment IMAGE|FOLDER|-... [--files-from FILE] [-o DIR] [options]\n"
    "  Segments the palm of each image (PNG, JPEG, TIFF, PGM, PPM, BMP or JPEG\n"
    "  2000) and writes DIR/NAME-palm.png, the upright palm cut-out, with the\n"
    "  input's resolution. A FOLDER means every image file below it, in sorted\n"
    "  order (other files are skipped with a line on stderr); - reads one image\n"
    "  from stdin. Output names keep the folders below the inputs' common folder\n"
    "  (a/x.png and b/x.png give DIR/a/x-palm.png and DIR/b/x-palm.png). Prints\n"
    "  one JSON object per image on stdout, in the order of the images, and a\n"
    "  summary on stderr.\n"
    "  An ANSI/NIST-ITL transaction (.an2, .an2k, .eft, .nist) gives one result\n"
    "  per record segmented, DIR/NAME-r3-p21-palm.png for record 3 (the Type-1\n"
    "  record being 1) of position 21, with \"record\" in its JSON: by default\n"
    "  its Type-15 palms of positions 20, 21, 23, 26, 28, 83 and 84; a line on\n"
    "  stderr says which records were skipped. A record whose position gives\n"
    "  the hand declares it, as --hand does (\"handSource\": \"record\").\n";

// By the usual signal numbers, 128 + the signal is 130 after SIGINT and 143 after SIGTERM.
const char* const kSegmentEnd =
    "  Each JSON object has a quality: a score 0-100, review, and the reasons.\n"
    "  Only regular files are read: a FIFO, a device or a socket is refused.\n"
    "  Outputs are written under temporary names and renamed when complete.\n"
    "  SIGINT or SIGTERM finishes the images in flight, reports those done and\n"
    "  exits with 128 + the signal; a second signal ends it at once.\n"
    "  Exit status: 0 when every image (or record) was segmented; 1 when some\n"
    "  were not (no hand found, unreadable, failed) or a file could not be\n"
    "  written; 2 for a command line it cannot run.\n";

// Only the synopsis stands before the options; the description comes after them.
const char* const kExtract =
    "talvik extract IMAGE --corners x0,y0,x1,y1,x2,y2,x3,y3 -o OUT\n";

// The order of the corners is the order of the eight numbers in the synopsis: x0,y0 is the
// bottom-right corner and x3,y3 the top-right one. A change of order in segment's report would
// have to be made here too.
const char* const kExtractEnd =
    "  Cuts the rotated rectangle with these corners (bottom-right, bottom-left,\n"
    "  top-left, top-right, as segment reports them) out of the image, upright,\n"
    "  and writes it to OUT (.png, .pgm, .jpg, .tif or .jp2) with the image's\n"
    "  resolution. Exit status: 0 when it was written; 1 when the image cannot\n"
    "  be read, the corners do not form a rectangle the extraction cuts (right\n"
    "  angles and equal opposite sides within 5 %, no exactly vertical side: an\n"
    "  axis-aligned rectangle is a plain crop) or OUT cannot be written; 2 for a\n"
    "  command line it cannot run.\n";

const char* const kSynth =
    "talvik synth [--seed N] [--left] [--size WxH] [VARIATIONS] [--an2k] -o OUT\n"
    "  Writes a synthetic palm print: a dark hand with ridge texture and bright\n"
    "  creases on white, a right hand unless --left. The same options give the\n"
    "  same picture. OUT is .png, .pgm, .jpg, .tif or .jp2. Default size\n"
    "  1200x1500; each side 200 ... 8000. Beside it goes OUT's NAME.truth.json:\n"
    "  the hand side, the finger codes and the palm's corners (none with\n"
    "  --no-truth).\n";

// Repeats by hand what writeSynthTransaction() does, so its compressions and positions must be
// kept the same in both. The truth files start at r3 because the Type-1 record is number 1 and the
// Type-2 record number 2, which makes the first palm record number 3.
const char* const kSynthEnd =
    "  --an2k writes OUT as an ANSI/NIST-ITL transaction instead: a Type-15\n"
    "  palm record of the picture in each compression written (NONE, PNG,\n"
    "  JPEGB, and JP2L where JPEG 2000 is written), 500 ppi, position 21\n"
    "  (right), 23 (left) or 20 (no hand), with NAME-r3.truth.json ... beside\n"
    "  it, one per record.\n"
    "  Exit status 0, 1 when OUT cannot be written, 2 for a command line it\n"
    "  cannot run.\n";

// The words of --hand and --polarity are copied from addSegmentationOptions(), with "truth" as the
// extra side that function offers on request. A word added there appears in the option lines by
// itself, but not in this synopsis.
const char* const kEvaluate =
    "talvik evaluate DIR... [--json] [--reasons] [--mirror] [--hand left|right|auto|truth]\n"
    "                [--polarity auto|as-given|inverted] [--min-iou F] [-j N]\n"
    "                [--truth-dir DIR] [--calibration FILE]\n"
    "  Segments every image in the folders (and their subfolders) that has a\n"
    "  truth file NAME.truth.json beside it (or under --truth-dir), as segment does, and prints how\n"
    "  the answers compare with the truth, per folder and overall: the hand\n"
    "  side, the finger codes, the palm rectangle's overlap (IoU) with the\n"
    "  truth's, the wrong answers, and how the review flag and the quality\n"
    "  score split the wrong from the right ones. An image whose truth says\n"
    "  \"layout\": \"camera\" is segmented mirrored (as given with --mirror).\n"
    "  A transaction's palm records are evaluated each against its own truth\n"
    "  file, NAME-r3.truth.json for record 3 of NAME.an2.\n";

// Status 1 is described for input that cannot be read; wrong answers are a matter of the printed
// figures, not of the status.
const char* const kEvaluateEnd =
    "  Truth file: {\"hand\": \"left\"|\"right\"|\"none\", \"layout\": \"print\"|\"camera\",\n"
    "  \"finger_codes\": [...], \"palm_corners\": [[x, y] x 4], \"verdict\": \"right\"|\"wrong\"};\n"
    "  all but hand optional; a verdict of wrong makes the answer wrong.\n"
    "  Exit status 0, 1 when a folder or a truth file cannot be read, 2 for a\n"
    "  command line it cannot run.\n";

// The record-by-record listing is the one describeTransaction() makes; other files get the short
// table.
const char* const kInfo =
    "talvik info FILE... [--json]\n"
    "  Says what each file holds: its format, size, bits per sample, samples per\n"
    "  pixel and resolution (ppi), and what reading it converts, in a short\n"
    "  table. An ANSI/NIST-ITL transaction is listed record by record: type,\n"
    "  IDC, position, impression, size, ppi and compression.\n";

// A transaction that breaks off on damage counts as not read: describeTransaction() lists it and
// still sets the failure status.
const char* const kInfoEnd =
    "  Exit status: 0 when every file was read; 1 when some could not be; 2 for\n"
    "  a command line it cannot run.\n";

// In the name of a record's image, r is the record's number and p its position: record 3 of
// position 21 in scan.an2, written as PNG, becomes OUT/scan-r3-p21.png.
const char* const kConvert =
    "talvik convert IN... -o OUT [--format F] [--record N]\n"
    "  Writes each image as 8-bit grey, with its resolution, in the format of\n"
    "  OUT's extension (.png, .pgm, .jpg, .tif, .jp2). With several inputs, or\n"
    "  an OUT without an image extension, OUT is a folder and each image\n"
    "  becomes OUT/NAME.F. A transaction's image records become\n"
    "  OUT/NAME-r3-p21.F, with the record's resolution.\n";

const char* const kConvertEnd =
    "  Exit status: 0 when every image was written; 1 when some were not; 2 for\n"
    "  a command line it cannot run.\n";

// The share is counted over the wrong answers, not over all images: to catch 90 % of 50 wrong
// answers, the threshold has to flag 45 of them, however many right ones it flags as well.
const char* const kCalibrate =
    "talvik calibrate DIR... [-o FILE] [--catch F] [--folds N] [--folds-by REGEX]\n"
    "                 [--truth-dir DIR] [--mirror] [--hand left|right|truth]\n"
    "                 [--polarity auto|as-given|inverted] [--min-iou F] [-j N]\n"
    "  Fits the quality score to labelled images (as evaluate reads them): a\n"
    "  regularised logistic regression of the answer being right over the\n"
    "  quality's measures, and the review threshold that catches the share\n"
    "  --catch of the wrong answers, chosen on cross-validated scores. Writes\n"
    "  the calibration file that segment and evaluate take, and prints the\n"
    "  held-out figures beside the built-in score's.\n";

const char* const kCalibrateEnd =
    "  Exit status 0, 1 when the set is too small or a file cannot be read or\n"
    "  written, 2 for a command line it cannot run.\n";

const char* const kApply =
    "talvik apply REVIEW.json [-o DIR] [--truth-dir DIR]\n"
    "  Applies the decisions saved from the review page (talvik-review.json):\n"
    "  a truth file for every decided image, named after the image's path\n"
    "  below the inputs' common folder, and the palm cut again for every\n"
    "  corrected rectangle, as the run cut it. Prints one JSON object per\n"
    "  applied image. An entry that names no image or corners that are not a\n"
    "  rectangle gets a line on stderr; the rest is applied.\n";

// Status 1 does not mean that nothing was done: a refused entry is skipped and the others are
// still applied.
const char* const kApplyEnd =
    "  Exit status 0, 1 when an entry was refused or a file not written, 2 for\n"
    "  a command line it cannot run.\n";

// As with extract, what the command does is told after the options.
const char* const kDemo =
    "talvik demo [-o DIR]\n";

const char* const kDemoEnd =
    "  Makes a right and a left sample hand, segments them and writes their\n"
    "  pictures, cut-outs, overlays and JSON into DIR.\n"
    "  Exit status 0, 1 when a sample was not segmented or written.\n";

// The synopsis and what the command does, its options from its table,
// then the rest.
std::string commandText(const std::string& command) {
    // Built anew for each call, from the same declarations that describe the command's options, so
    // the names and defaults shown come from there. A name without a table gives an empty one and
    // falls through to the empty text at the end.
    const OptionTable table = optionTableOf(command);
    // help() returns a std::string, which is what lets the two character pointers be joined to it
    // with +.
    if (command == "segment") return kSegment + table.help() + kSegmentEnd;
    if (command == "extract") return kExtract + table.help() + kExtractEnd;
    if (command == "synth") return kSynth + table.help() + kSynthEnd;
    if (command == "demo") return kDemo + table.help() + kDemoEnd;
    if (command == "evaluate") return kEvaluate + table.help() + kEvaluateEnd;
    if (command == "calibrate") return kCalibrate + table.help() + kCalibrateEnd;
    if (command == "apply") return kApply + table.help() + kApplyEnd;
    if (command == "info") return kInfo + table.help() + kInfoEnd;
    if (command == "convert") return kConvert + table.help() + kConvertEnd;
    return {};
}

}  // namespace

// An unknown name gets an empty table, not an error; callers that must tell the difference ask
// isCommand() first.
OptionTable optionTableOf(const std::string& command) {
    if (command == "segment") return segmentOptionTable();
    if (command == "extract") return extractOptionTable();
    if (command == "synth") return synthOptionTable();
    if (command == "demo") return demoOptionTable();
    if (command == "evaluate") return evaluateOptionTable();
    if (command == "calibrate") return calibrateOptionTable();
    if (command == "apply") return applyOptionTable();
    if (command == "info") return infoOptionTable();
    if (command == "convert") return convertOptionTable();
    return {};
}

// Decides which names have a help text of their own. "help" and "--version" are not among them, as
// runTool() handles those itself. A name listed here without a branch in commandText() would print
// a bare "usage: ".
bool isCommand(const std::string& name) {
    return name == "segment" || name == "extract" || name == "synth" || name == "demo" ||
           name == "evaluate" || name == "calibrate" || name == "apply" || name == "info" ||
           name == "convert";
}

std::string usageText(const std::string& command) {
    // Any other name, the empty one included, gets the text of all commands; runTool() passes ""
    // to ask for that.
    if (isCommand(command)) return "usage: " + commandText(command);
    // A new command has to be added to this chain by hand, or the general help leaves it out. The
    // command texts end with a line break, so the extra "\n" between them makes a blank line;
    // after demo the closing sentence brings its own.
    return std::string(
               "talvik: palm segmentation of grey images of one hand\n\n"
               "usage:\n") +
           commandText("segment") + "\n" + commandText("extract") + "\n" + commandText("synth") + "\n" +
           commandText("evaluate") + "\n" + commandText("calibrate") + "\n" + commandText("apply") + "\n" +
           commandText("info") + "\n" + commandText("convert") + "\n" +
           commandText("demo") +
           "\ntalvik help COMMAND shows one command; talvik --version the version.\n";
}

// The message should have no full stop and no line break, since the hint follows it: "no image
// given" for segment prints "talvik segment: no image given; see 'talvik help segment'".
int usageError(const std::string& command, const std::string& message) {
    // An empty command is for errors in the command's name itself, where there is no single help
    // topic to point to.
    if (command.empty()) {
        std::fprintf(stderr, "talvik: %s; see 'talvik help'\n", message.c_str());
    } else {
        std::fprintf(stderr, "talvik %s: %s; see 'talvik help %s'\n", command.c_str(),
                     message.c_str(), command.c_str());
    }
    // Returned so that a caller can report the error and end with its status in one statement.
    return kExitUsage;
}

}  // namespace talvik::cli
