/*
 * Declares a shared group of options on a table that the caller passes in. Nothing is set at that
 * time: the closures write into the caller's options and thread count later, when the table parses
 * a command line. The words of --hand depend on whether the caller can take the side from truth
 * files.
 */
#include "commands/segmentation_options.h"

#include <algorithm>
#include <string>
#include <thread>

#include "commands/arguments.h"

namespace talvik::cli {

int defaultThreads() {
    const unsigned hardware = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the count is unknown, which the clamp raises to 1;
    // 16 becomes 8.
    return static_cast<int>(std::clamp(hardware, 1u, 8u));
}

// The closures keep references to options and threads and the pointer itself, so all three targets
// must outlive the table's use.
void addSegmentationOptions(OptionTable& table, SegmentOptions& options, int& threads, bool* handFromTruth) {
    table.flag("--mirror",
               "segment the left-right mirror image (camera photos show a hand the other way round from a "
               "print); coordinates are still those of the original image",
               [&options] { options.mirror = true; });
    std::vector<std::string> sides = {"left", "right", "auto"};
    std::string sideHelp =
        "the hand the images show, left or right: fingers are numbered and the palm fitted for that side, "
        "and a disagreement of the fingers asks for review; auto: the fingers decide, whatever a "
        "transaction record's position says";
    if (handFromTruth != nullptr) {
        sides.push_back("truth");
        sideHelp += "; truth: each image's hand as its truth file gives it";
    }
    // The last --hand given wins, truth as much as a side.
    table.choice("--hand", "SIDE", sides, sideHelp, [&options, handFromTruth](const std::string& side) {
        // Written for a plain side too, so that "--hand truth --hand left" ends with the flag
        // false again.
        if (handFromTruth != nullptr) *handFromTruth = side == "truth";
        if (side == "truth") {
            // With truth no side is declared here: both flags are cleared, undoing an earlier
            // --hand, and the fingers decide unless the caller sets a side per image.
            options.handAuto = options.handGiven = false;
            options.segmentation.hand = DeclaredHand::ByFingers;
            return;
        }
        options.handAuto = side == "auto";
        options.handGiven = !options.handAuto;
        options.segmentation.hand = side == "left"    ? DeclaredHand::Left
                                    : side == "right" ? DeclaredHand::Right
                                                      : DeclaredHand::ByFingers;
    });
    table.choice("--polarity", "P", {"auto", "as-given", "inverted"},
                 "auto (default): invert an image with a dark border, a bright hand on a dark background; "
                 "as-given; inverted",
                 [&options](const std::string& polarity) {
                     // choice() lets only its three words through, so the last branch can only
                     // mean "as-given".
                     options.segmentation.polarity = polarity == "auto"       ? Polarity::Automatic
                                                     : polarity == "inverted" ? Polarity::Inverted
                                                                              : Polarity::AsGiven;
                 });
    // Each thread holds a context of about 21 MB.
    table.option(
        "-j, --jobs", "N", "worker threads, 1 to 64",
        [&threads](const std::string& value) {
            // "0", "65" and text that is no number give no value and end in the usage error.
            const auto n = parseInt(value, 1, 64);
            if (!n) throw UsageError("-j takes a thread count from 1 to 64, not '" + value + "'");
            threads = *n;
        },
        "the processor count, at most 8");
}

}  // namespace talvik::cli
