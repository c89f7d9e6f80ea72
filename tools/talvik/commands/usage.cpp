#include <cstdio>
#include <string>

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
    "  the hand declares it, as --hand does (\"handSource\": \"record\").\n"
    "    -o, --output DIR     where the files go (default: the current folder;\n"
    "                         created when missing)\n"
    "    --files-from FILE    also the images listed in FILE, one path per line\n"
    "                         (- for stdin)\n"
    "    --palm-format F      the cut-out as png (default), pgm, tif or jpg\n"
    "    --no-palm            no cut-out at all: the rectangle, the hand and the\n"
    "                         codes alone, in a fraction of the time\n"
    "    --overlay            also write DIR/NAME-overlay.png, the input with the\n"
    "                         finger lines, fingers, codes, creases and palm\n"
    "                         (an image above 2^24 pixels drawn reduced)\n"
    "    --overlay-format F   the overlay as png (default) or jpg (smaller,\n"
    "                         faster); implies --overlay\n"
    "    --json               also write each JSON object to DIR/NAME.json\n"
    "    --csv FILE           also write a table, one row per image\n"
    "    --report             also write DIR/report.html, a page for reviewing the\n"
    "                         batch in a browser, with thumbnails in DIR/report/\n"
    "    --mirror             segment the left-right mirror image (camera photos\n"
    "                         show a hand the other way round from a print);\n"
    "                         coordinates are still those of the original image\n"
    "    --hand SIDE          the hand the images show, left or right: fingers are\n"
    "                         numbered and the palm fitted for that side, and a\n"
    "                         disagreement of the fingers asks for review; auto:\n"
    "                         the fingers decide, whatever a record's position says\n"
    "    --records LIST       the records of transactions to segment, comma-\n"
    "                         separated: record numbers, tT (Type T: t14, t13),\n"
    "                         pP (position P: p24), palms (the default), all\n"
    "    --polarity P         auto (default): invert an image with a dark border,\n"
    "                         a bright hand on a dark background; as-given;\n"
    "                         inverted\n"
    "    -j, --jobs N         worker threads, 1 to 64 (default: the processor\n"
    "                         count, at most 8)\n"
    "    --max-pixels N       refuse images of more than N pixels (a number or\n"
    "                         2^K; default 2^27), from their header\n"
    "    --memory-budget SIZE the memory the images of a batch may hold at once,\n"
    "                         estimated from each file's header; workers wait\n"
    "                         for memory, and an image above it runs alone\n"
    "                         (512M, 4G; default: a quarter of the physical\n"
    "                         memory)\n"
    "    -q, --quiet          nothing on stderr but the errors\n"
    "    -v, --verbose        also a line per image with the time of each step\n"
    "  Each JSON object has a quality: a score 0-100, review, and the reasons.\n"    "  Only regular files are read: a FIFO, a device or a socket is refused.\n"
    "  Outputs are written under temporary names and renamed when complete.\n"
    "  SIGINT or SIGTERM finishes the images in flight, reports those done and\n"
    "  exits with 128 + the signal; a second signal ends it at once.\n"

    "  Exit status: 0 when every image (or record) was segmented; 1 when some\n"
    "  were not (no\n"
    "  hand found, unreadable, failed) or a file could not be written; 2 for a\n"
    "  command line it cannot run.\n";

const char* const kExtract =
    "talvik extract IMAGE --corners x0,y0,x1,y1,x2,y2,x3,y3 -o OUT\n"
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
    "  side, the finger codes and the palm's corners (none with --no-truth).\n"
    "  The hand:\n"
    "    --style print|ink|photo|binary  a live-scan print, an inked card, a\n"
    "                              camera photo of the palm (no ridges, dark\n"
    "                              creases), or a print thresholded to black\n"
    "                              and white\n"
    "    --missing-finger F, --bent-finger F   F: index, middle, ring, little\n"
    "    --fingers closed|spread   fingers pressed together or spread wide\n"
    "    --thumb-across            the thumb lying across the palm\n"
    "    --forearm                 the arm from the wrist down to the border\n"
    "    --clutter N               N dark bars beside the hand (pens, edges)\n"
    "    --turn DEGREES            the hand turned, positive to the right\n"
    "    --quarter-turns N         the picture turned clockwise N times\n"
    "    --zoom F, --offset DX,DY  size and place (fractions of the picture);\n"
    "                              a large offset cuts the palm off\n"
    "    --camera                  as a camera shows it: the print mirrored\n"
    "  The scene and the capture, in this order:\n"
    "    --dark-background (a bright hand on dark), --contrast F (0..1),\n"
    "    --uneven-light F (0..1), --blur R (pixels), --noise N (grey levels)\n"
    "  No hand: --scene noise|gradient|stripes|text|blobs\n"
    "  --an2k writes OUT as an ANSI/NIST-ITL transaction instead: a Type-15\n"
    "  palm record of the picture in each compression written (NONE, PNG,\n"
    "  JPEGB), 500 ppi, position 21 (right), 23 (left) or 20 (no hand), with\n"
    "  NAME-r3.truth.json ... beside it, one per record.\n"
    "  Exit status 0, 1 when OUT cannot be written, 2 for a command line it\n"
    "  cannot run.\n";

const char* const kEvaluate =
    "talvik evaluate DIR... [--json] [--reasons] [--mirror] [--hand left|right|truth]\n"
    "                [--polarity auto|as-given|inverted] [--min-iou F] [-j N]\n"
    "  Segments every image in the folders (and their subfolders) that has a\n"
    "  truth file NAME.truth.json beside it, as segment does, and prints how\n"
    "  the answers compare with the truth, per folder and overall: the hand\n"
    "  side, the finger codes, the palm rectangle's overlap (IoU) with the\n"
    "  truth's, the wrong answers, and how the review flag and the quality\n"
    "  score split the wrong from the right ones. An image whose truth says\n"
    "  \"layout\": \"camera\" is segmented mirrored.\n"
    "    --json     one JSON object instead: the figures and every image's answer\n"
    "    --reasons  also how often each review reason comes with a wrong and\n"
    "               with a right answer\n"
    "    --mirror   segment the mirror image of every image (and camera\n"
    "               photos as given)\n"
    "    --min-iou F  a palm rectangle overlapping the truth's by less than F\n"
    "               (intersection over union) is far off: a wrong answer\n"
    "               (default 0.5)\n"
    "    --hand, --polarity  as for segment; --hand truth declares each\n"
    "               image's hand as its truth file gives it\n"
    "    -j, --jobs N  worker threads, 1 to 64\n"
    "  Truth file: {\"hand\": \"left\"|\"right\"|\"none\", \"layout\": \"print\"|\"camera\",\n"
    "  \"finger_codes\": [...], \"palm_corners\": [[x, y] x 4]}; all but hand optional.\n"
    "  Exit status 0, 1 when a folder or a truth file cannot be read, 2 for a\n"
    "  command line it cannot run.\n";

const char* const kDemo =
    "talvik demo [-o DIR]\n"
    "  Makes a right and a left sample hand, segments them and writes their\n"
    "  pictures, cut-outs, overlays and JSON into DIR (default: talvik-demo).\n"
    "  Exit status 0, 1 when a sample was not segmented or written.\n";

}  // namespace

bool isCommand(const std::string& name) {
    return name == "segment" || name == "extract" || name == "synth" || name == "demo" ||
           name == "evaluate";
}

std::string usageText(const std::string& command) {
    if (command == "segment") return std::string("usage: ") + kSegment;
    if (command == "extract") return std::string("usage: ") + kExtract;
    if (command == "synth") return std::string("usage: ") + kSynth;
    if (command == "demo") return std::string("usage: ") + kDemo;
    if (command == "evaluate") return std::string("usage: ") + kEvaluate;
    return std::string(
               "talvik: palm segmentation of grey images of one hand\n\n"
               "usage:\n") +
           kSegment + "\n" + kExtract + "\n" + kSynth + "\n" + kEvaluate + "\n" + kDemo +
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
