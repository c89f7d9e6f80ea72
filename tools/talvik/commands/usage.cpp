#include <cstdio>
#include <string>

#include "commands/command_options.h"
#include "commands/commands.h"

namespace talvik::cli {
namespace {

const char* const kSegment =
    "talvik segment IMAGE|FOLDER|-... [--files-from FILE] [-o DIR] [options]\n"
    "  Segments the palm of each image (PNG, JPEG, TIFF, PGM or PPM) and writes\n"
    "  DIR/NAME-palm.png, the upright palm cut-out. A FOLDER means every image\n"
    "  file below it, in sorted order (other files are skipped with a line on\n"
    "  stderr); - reads one image from stdin. Output names keep the folders\n"
    "  below the inputs' common folder (a/x.png and b/x.png give DIR/a/x-palm.png\n"
    "  and DIR/b/x-palm.png). Prints one JSON object per image on stdout, in the\n"
    "  order of the images, and a summary on stderr.\n"
    "  An ANSI/NIST-ITL transaction (.an2, .an2k, .eft, .nist) gives one result\n"
    "  per record segmented, DIR/NAME-r3-p21-palm.png for record 3 (the Type-1\n"
    "  record being 1) of position 21, with \"record\" in its JSON: by default\n"
    "  its Type-15 palms of positions 20, 21, 23, 26, 28, 83 and 84; a line on\n"
    "  stderr says which records were skipped. A record whose position gives\n"
    "  the hand declares it, as --hand does (\"handSource\": \"record\").\n";

const char* const kSegmentEnd =
    "  Each JSON object has a quality: a score 0-100, review, and the reasons.\n"
    "  Only regular files are read: a FIFO, a device or a socket is refused.\n"
    "  Outputs are written under temporary names and renamed when complete.\n"
    "  SIGINT or SIGTERM finishes the images in flight, reports those done and\n"
    "  exits with 128 + the signal; a second signal ends it at once.\n"
    "  Exit status: 0 when every image (or record) was segmented; 1 when some\n"
    "  were not (no hand found, unreadable, failed) or a file could not be\n"
    "  written; 2 for a command line it cannot run.\n";

const char* const kExtract =
    "talvik extract IMAGE --corners x0,y0,x1,y1,x2,y2,x3,y3 -o OUT\n";

const char* const kExtractEnd =
    "  Cuts the rotated rectangle with these corners (bottom-right, bottom-left,\n"
    "  top-left, top-right, as segment reports them) out of the image, upright,\n"
    "  and writes it to OUT (.png, .pgm, .jpg or .tif). Exit status: 0 when it\n"
    "  was written; 1 when the image cannot be read, the corners do not form a\n"
    "  rectangle the extraction cuts (right angles and equal opposite sides\n"
    "  within 5 %, no exactly vertical side: an axis-aligned rectangle is a\n"
    "  plain crop) or OUT cannot be written; 2 for a command line it cannot run.\n";

const char* const kSynth =
    "talvik synth [--seed N] [--left] [--size WxH] [VARIATIONS] [--an2k] -o OUT\n"
    "  Writes a synthetic palm print: a dark hand with ridge texture and bright\n"
    "  creases on white, a right hand unless --left. The same options give the\n"
    "  same picture. OUT is .png, .pgm, .jpg or .tif. Default size 1200x1500;\n"
    "  each side 200 ... 8000. Beside it goes OUT's NAME.truth.json: the hand\n"
    "  side, the finger codes and the palm's corners (none with --no-truth).\n";

const char* const kSynthEnd =
    "  --an2k writes OUT as an ANSI/NIST-ITL transaction instead: a Type-15\n"
    "  palm record of the picture in each compression written (NONE, PNG,\n"
    "  JPEGB), 500 ppi, position 21 (right), 23 (left) or 20 (no hand), with\n"
    "  NAME-r3.truth.json ... beside it, one per record.\n"
    "  Exit status 0, 1 when OUT cannot be written, 2 for a command line it\n"
    "  cannot run.\n";

const char* const kEvaluate =
    "talvik evaluate DIR... [--json] [--reasons] [--mirror] [--hand left|right|auto|truth]\n"
    "                [--polarity auto|as-given|inverted] [--min-iou F] [-j N]\n"
    "  Segments every image in the folders (and their subfolders) that has a\n"
    "  truth file NAME.truth.json beside it, as segment does, and prints how\n"
    "  the answers compare with the truth, per folder and overall: the hand\n"
    "  side, the finger codes, the palm rectangle's overlap (IoU) with the\n"
    "  truth's, the wrong answers, and how the review flag and the quality\n"
    "  score split the wrong from the right ones. An image whose truth says\n"
    "  \"layout\": \"camera\" is segmented mirrored (as given with --mirror).\n"
    "  A transaction's palm records are evaluated each against its own truth\n"
    "  file, NAME-r3.truth.json for record 3 of NAME.an2.\n";

const char* const kEvaluateEnd =
    "  Truth file: {\"hand\": \"left\"|\"right\"|\"none\", \"layout\": \"print\"|\"camera\",\n"
    "  \"finger_codes\": [...], \"palm_corners\": [[x, y] x 4]}; all but hand optional.\n"
    "  Exit status 0, 1 when a folder or a truth file cannot be read, 2 for a\n"
    "  command line it cannot run.\n";

const char* const kDemo =
    "talvik demo [-o DIR]\n";

const char* const kDemoEnd =
    "  Makes a right and a left sample hand, segments them and writes their\n"
    "  pictures, cut-outs, overlays and JSON into DIR.\n"
    "  Exit status 0, 1 when a sample was not segmented or written.\n";

// The synopsis and what the command does, its options from its table,
// then the rest.
std::string commandText(const std::string& command) {
    const OptionTable table = optionTableOf(command);
    if (command == "segment") return kSegment + table.help() + kSegmentEnd;
    if (command == "extract") return kExtract + table.help() + kExtractEnd;
    if (command == "synth") return kSynth + table.help() + kSynthEnd;
    if (command == "demo") return kDemo + table.help() + kDemoEnd;
    if (command == "evaluate") return kEvaluate + table.help() + kEvaluateEnd;
    return {};
}

}  // namespace

OptionTable optionTableOf(const std::string& command) {
    if (command == "segment") return segmentOptionTable();
    if (command == "extract") return extractOptionTable();
    if (command == "synth") return synthOptionTable();
    if (command == "demo") return demoOptionTable();
    if (command == "evaluate") return evaluateOptionTable();
    return {};
}

bool isCommand(const std::string& name) {
    return name == "segment" || name == "extract" || name == "synth" || name == "demo" ||
           name == "evaluate";
}

std::string usageText(const std::string& command) {
    if (isCommand(command)) return "usage: " + commandText(command);
    return std::string(
               "talvik: palm segmentation of grey images of one hand\n\n"
               "usage:\n") +
           commandText("segment") + "\n" + commandText("extract") + "\n" + commandText("synth") + "\n" +
           commandText("evaluate") + "\n" + commandText("demo") +
           "\ntalvik help COMMAND shows one command; talvik --version the version.\n";
}

int usageError(const std::string& command, const std::string& message) {
    if (command.empty()) {
        std::fprintf(stderr, "talvik: %s; see 'talvik help'\n", message.c_str());
    } else {
        std::fprintf(stderr, "talvik %s: %s; see 'talvik help %s'\n", command.c_str(),
                     message.c_str(), command.c_str());
    }
    return kExitUsage;
}

}  // namespace talvik::cli
