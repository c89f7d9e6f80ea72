/*
 * Holds the help text of each command and puts it together for help output and for usage errors.
 * usageText picks one command's text or joins them all, and usageError prints a complaint followed
 * by that text. The texts are plain literals tied to no constant, so a limit or default changed
 * elsewhere in the tool has to be changed here by hand as well.
 */
#include <cstdio>
#include <string>

#include "commands.h"

namespace talvik::cli {
namespace {

// The synopsis goes on under IMAGE in the full listing, where the command starts its own line;
// after the "usage: " prefix of the single text it sits further left. Each of these texts ends
// with a newline, which usageText relies on when it joins them.
const char* const kSegment =
    "talvik segment IMAGE... [-o DIR] [--overlay] [--json] [--mirror] [--report]\n"
    "               [-j N]\n"
    "  Segments the palm of each image (PNG, JPEG, TIFF, PGM or PPM) and writes\n"
    "  DIR/NAME-palm.png, the upright palm cut-out. Prints one JSON object per\n"
    "  image on stdout, in the order of the images, and a summary on stderr.\n"
    "    -o, --output DIR  where the files go (default: the current folder;\n"
    "                      created when missing)\n"
    "    --overlay         also write DIR/NAME-overlay.png, the input with the\n"
    "                      finger lines, fingers, codes, creases and palm\n"
    "    --json            also write each JSON object to DIR/NAME.json\n"
    "    --report          also write DIR/report.html, a page for reviewing the\n"
    "                      batch in a browser, with thumbnails in DIR/report/\n"
    "    --mirror          segment the left-right mirror image (camera photos\n"
    "                      show a hand the other way round from a print);\n"
    "                      coordinates are still those of the original image\n"
    "    -j, --jobs N      worker threads, 1 to 64 (default: the processor\n"
    "                      count, at most 8)\n"
    "    --max-pixels N    refuse images of more than N pixels (a number or 2^K;\n"
    "                      default 2^28), from their header\n"
    "    --memory-budget SIZE\n"
    "                      the memory the images of a batch may hold at once,\n"
    "                      estimated from each file's header; workers wait for\n"
    "                      memory, and an image above it runs alone (512M, 4G;\n"
    "                      default: a quarter of the physical memory)\n"
    "  Only regular files are read: a FIFO, a device or a socket is refused.\n"
    "  Outputs are written under temporary names and renamed when complete.\n"
    "  SIGINT or SIGTERM finishes the images in flight, reports those done and\n"
    "  exits with 128 + the signal; a second signal ends it at once.\n"
    "  Exit status: 0 when every image was segmented, 1 when some were not.\n";

// Users copy the corners from segment's output, so the order stated here and the order printed
// there have to change together.
const char* const kExtract =
    "talvik extract IMAGE --corners x0,y0,x1,y1,x2,y2,x3,y3 -o OUT\n"
    "  Cuts the rotated rectangle with these corners (bottom-right, bottom-left,\n"
    "  top-left, top-right, as segment reports them) out of the image, upright,\n"
    "  and writes it to OUT (.png, .pgm, .jpg or .tif). Exit status 1 when the\n"
    "  corners do not form a rectangle that can be cut (an exactly vertical side\n"
    "  is refused).\n";

const char* const kSynth =
    "talvik synth [--seed N] [--left] [--size WxH] -o OUT\n"
    "  Writes a synthetic palm print: a dark hand with ridge texture and bright\n"
    "  creases on white, a right hand unless --left. The same seed gives the\n"
    "  same picture. OUT is .png, .pgm, .jpg or .tif. Default size 1200x1500;\n"
    "  each side 200 ... 8000.\n";

const char* const kDemo =
    "talvik demo [-o DIR]\n"
    "  Makes a right and a left sample hand, segments them and writes their\n"
    "  pictures, cut-outs, overlays and JSON into DIR (default: talvik-demo).\n";

}  // namespace

// The name must match exactly. Anything else, an empty or misspelt command included, gets the full
// listing.
std::string usageText(const std::string& command) {
    if (command == "segment") return std::string("usage: ") + kSegment;
    if (command == "extract") return std::string("usage: ") + kExtract;
    if (command == "synth") return std::string("usage: ") + kSynth;
    if (command == "demo") return std::string("usage: ") + kDemo;
    // Starting from a std::string makes each + a concatenation; two bare literals or pointers
    // cannot be added. The single newlines between the texts follow the one that ends each text
    // and so leave a blank line.
    return std::string(
               "talvik: palm segmentation of grey images of one hand\n\n"
               "usage:\n") +
           kSegment + "\n" + kExtract + "\n" + kSynth + "\n" + kDemo +
           "\ntalvik help COMMAND shows one command; talvik --version the version.\n";
}

// Returns the exit status, so a caller can report the mistake and return in one statement. The
// text goes to stderr, which keeps it out of the JSON on stdout.
int usageError(const std::string& command, const std::string& message) {
    // The message is passed as an argument, not as the format, so a percent sign in what the user
    // typed is printed as it is. The temporary string from usageText lives until the call has
    // ended.
    std::fprintf(stderr, "talvik %s: %s\n%s", command.c_str(), message.c_str(),
                 usageText(command).c_str());
    return kExitUsage;
}

}  // namespace talvik::cli
