// talvik synth [--seed N] [--left] [--size WxH] [variations] -o OUT
#include <algorithm>
#include <cstdio>
#include <memory>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/arguments.h"
#include "commands/command_options.h"
#include "commands/commands.h"
#include "commands/synth_transaction.h"
#include "imageio/image_io.h"
#include "output/json_writer.h"
#include "batch/output_paths.h"
#include "synth/synth_hand.h"
#include "synth/truth_file.h"

namespace talvik::cli {
namespace {

// Both bounds belong to the range: for --zoom, 2 is taken and 2.5 refused. The message is built
// from the same low and high as the test, so a changed limit shows up in the error text by itself.
// Text that does not parse as one number ends in the same UsageError.
double number(const std::string& text, double low, double high, const char* option) {
    const auto values = parseNumberList(text, 1);
    if (!values || (*values)[0] < low || (*values)[0] > high) {
        throw UsageError(std::string(option) + " takes a number from " + formatDouble(low) + " to " +
                         formatDouble(high));
    }
    return (*values)[0];
}

// The target that the option handlers write into. The initial values here and in SynthOptions are
// what holds for an option that is not given, and an output left empty is how runSynth knows that
// -o is missing.
struct SynthCommand {
    synth::SynthOptions options;
    std::string output;
    // Kept only for the closing message of a picture without a hand; the drawing itself goes by
    // options.scene, so the --scene handler has to set both.
    std::string sceneName = "hand";
    bool writeTruth = true;
    bool transaction = false;  // --an2k
};

// The handlers keep references into command and run only once a command line is read, after this
// function has returned, so command must outlive the table.
OptionTable synthOptions(SynthCommand& command) {
    using synth::FingerPose;
    using synth::Scene;
    using synth::Style;
    // Capturing this reference by reference binds the handlers to command.options itself, not to
    // the local name, so they stay valid after the return.
    synth::SynthOptions& options = command.options;
    OptionTable table;
    table.option("-o, --output", "OUT", "the picture's file", [&command](const std::string& value) {
        command.output = value;
    });
    table.option("--seed", "N", "the random seed, 0 to 4294967295", [&options](const std::string& value) {
        const auto seed = parseUint32(value);
        if (!seed) throw UsageError("--seed takes a number from 0 to 4294967295");
        options.seed = *seed;
    }, "1");
    // This flag and --right write the same field, so the handler that runs last decides.
    table.flag("--left", "a left hand", [&options] { options.leftHand = true; });
    table.flag("--right", "a right hand (the default)", [&options] { options.leftHand = false; });
    table.option("--size", "WxH", "the picture's size, each side 200 to 8000", [&options](const std::string& value) {
        // The pair comes back as width, then height: 1200x1500 sets width 1200 and height 1500.
        // Nothing is stored unless both sides are within the limits.
        const auto size = parseSize(value, 200, 8000);
        if (!size) throw UsageError("--size takes WxH, each from 200 to 8000");
        options.width = size->first;
        options.height = size->second;
    }, "1200x1500");
    table.flag("--no-truth", "no truth file", [&command] { command.writeTruth = false; });
    table.flag("--an2k", "OUT as an ANSI/NIST-ITL transaction of the picture (see below)",
               [&command] { command.transaction = true; });
    table.heading("The hand:");
    table.choice("--style", "", {"print", "ink", "photo", "binary"},
                 "a live-scan print, an inked card, a camera photo of the palm (no ridges, dark creases), or a "
                 "print thresholded to black and white",
                 [&options](const std::string& value) {
                     // The last branch takes whatever the first three did not match. A word added
                     // to the list above needs its own test here, or it would be drawn as Binary.
                     options.style = value == "print" ? Style::Print
                                     : value == "ink" ? Style::Ink
                                     : value == "photo" ? Style::Photo
                                                        : Style::Binary;
                 }, "print");
    // The order matters: a finger's place in this list is the number stored in the options, so
    // index is 0, middle 1, ring 2 and little 3.
    const std::vector<std::string> fingers = {"index", "middle", "ring", "little"};
    // The list is captured by value because the handlers outlive this function's locals. A word
    // outside the list would give 4, one past the last finger, so the choices offered must be this
    // same list.
    const auto fingerNumber = [fingers](const std::string& value) {
        return static_cast<int>(std::find(fingers.begin(), fingers.end(), value) - fingers.begin());
    };
    // fingerNumber is copied into the handler for the same reason, while options is referred to,
    // as the result has to land in the command.
    table.choice("--missing-finger", "", fingers, "that finger missing", [&options, fingerNumber](const std::string& v) {
        options.missingFinger = fingerNumber(v);
    });
    table.choice("--bent-finger", "", fingers, "that finger bent", [&options, fingerNumber](const std::string& v) {
        options.bentFinger = fingerNumber(v);
    });
    table.choice("--fingers", "", {"natural", "closed", "spread"}, "fingers pressed together or spread wide",
                 [&options](const std::string& value) {
                     // Spread is the fallback here, so a new pose needs a test of its own before
                     // it.
                     options.pose = value == "natural" ? FingerPose::Natural
                                    : value == "closed" ? FingerPose::Closed
                                                        : FingerPose::Spread;
                 }, "natural");
    table.flag("--thumb-across", "the thumb lying across the palm", [&options] { options.thumbAcross = true; });
    table.flag("--forearm", "the arm from the wrist down to the border", [&options] { options.forearm = true; });
    table.option("--clutter", "N", "N dark bars beside the hand (pens, edges), 0 to 12",
                 [&options](const std::string& value) {
                     // The limits stand in the parse call, in the message and in the help text; a
                     // change to one has to be made in all three.
                     const auto n = parseInt(value, 0, 12);
                     if (!n) throw UsageError("--clutter takes a count from 0 to 12");
                     options.clutter = *n;
                 });
    table.option("--turn", "DEGREES", "the hand turned, positive to the right, -180 to 180",
                 [&options](const std::string& value) { options.turnDegrees = number(value, -180, 180, "--turn"); });
    table.option("--quarter-turns", "N", "the picture turned clockwise N times, 0 to 3",
                 [&options](const std::string& value) {
                     const auto n = parseInt(value, 0, 3);
                     if (!n) throw UsageError("--quarter-turns takes 0, 1, 2 or 3");
                     options.quarterTurns = *n;
                 });
    table.option("--zoom", "F", "the hand's size, 0.2 to 2", [&options](const std::string& value) {
        options.zoom = number(value, 0.2, 2, "--zoom");
    });
    table.option("--offset", "DX,DY",
                 "the hand's place, fractions of the picture from -1 to 1; a large offset cuts the palm off",
                 [&options](const std::string& value) {
                     // Both fractions are checked before either is stored. With 0.1,-0.2 the
                     // offsets become 0.1 across and -0.2 down the option's second axis, while
                     // 1.5,0 is refused as a whole.
                     const auto shift = parseNumberList(value, 2);
                     if (!shift || (*shift)[0] < -1 || (*shift)[0] > 1 || (*shift)[1] < -1 || (*shift)[1] > 1)
                         throw UsageError("--offset takes DX,DY, each from -1 to 1");
                     options.offsetX = (*shift)[0];
                     options.offsetY = (*shift)[1];
                 });
    table.flag("--camera", "as a camera shows it: the print mirrored", [&options] { options.cameraLayout = true; });
    table.heading("The scene and the capture, applied in this order:");
    table.flag("--dark-background", "a bright hand on dark", [&options] { options.darkBackground = true; });
    table.option("--contrast", "F", "0 to 1", [&options](const std::string& value) {
        options.contrast = number(value, 0, 1, "--contrast");
    });
    table.option("--uneven-light", "F", "0 to 1", [&options](const std::string& value) {
        options.unevenLight = number(value, 0, 1, "--uneven-light");
    });
    table.option("--blur", "R", "a radius in pixels, 0 to 40", [&options](const std::string& value) {
        // The radius is held as a whole number, unlike the noise below, which goes through number
        // and may be a fraction.
        const auto n = parseInt(value, 0, 40);
        if (!n) throw UsageError("--blur takes a radius from 0 to 40");
        options.blur = *n;
    });
    table.option("--noise", "N", "grey levels, 0 to 128", [&options](const std::string& value) {
        options.noise = number(value, 0, 128, "--noise");
    });
    table.heading("No hand:");
    table.choice("--scene", "", {"hand", "noise", "gradient", "stripes", "text", "blobs"},
                 "a picture without a hand, or a hand (the default)", [&command](const std::string& value) {
                     // Blobs is the fallback for a word not tested here, and the word itself is
                     // kept below for the message.
                     command.options.scene = value == "hand"       ? Scene::Hand
                                             : value == "noise"    ? Scene::Noise
                                             : value == "gradient" ? Scene::Gradient
                                             : value == "stripes"  ? Scene::Stripes
                                             : value == "text"     ? Scene::Text
                                                                   : Scene::Blobs;
                     command.sceneName = value;
                 });
    return table;
}

}  // namespace

// Passes synthOptions itself, so a table wanted without a command line to run lists the same
// options as the one runSynth reads.
OptionTable synthOptionTable() { return tableOnOwnTarget<SynthCommand>(synthOptions); }

// Reads the options, draws the picture and its truth in memory, makes the output folder, then
// writes either a transaction or an image with a truth file beside it. Each failure after the
// command line is read prints its reason and returns kExitFailed.
int runSynth(const std::vector<std::string>& arguments) {
    SynthCommand command;
    // A status here means the command line has already settled the outcome, so it is returned
    // before anything is drawn.
    if (const auto status = readCommandLine("synth", synthOptions(command), arguments, nullptr)) return *status;
    synth::SynthOptions& options = command.options;
    const std::string& output = command.output;
    const std::string& sceneName = command.sceneName;
    const bool writeTruth = command.writeTruth;
    // Tested once the whole line is read, since -o may stand anywhere in it, and before the
    // drawing, so that no work is done for a picture with nowhere to go.
    if (output.empty()) return usageError("synth", "-o OUT is required");

    synth::SynthTruth truth;
    // The truth is filled by the same call that draws the picture, so the two describe the same
    // hand.
    const io::GreyImage image = synth::synthesizeHand(options, &truth);
    // A bare name such as a.png has an empty parent and needs no folder; out/a.png has the parent
    // out, which is created first, as the writers below need it.
    const std::filesystem::path parent = std::filesystem::path(output).parent_path();
    std::string error;
    if (!parent.empty() && !createOutputFolder(parent, error)) {
        std::fprintf(stderr, "talvik synth: %s\n", error.c_str());
        return kExitFailed;
    }
    // This branch writes everything itself, the truth included when writeTruth is set, and
    // returns, so the image and truth writers below are not reached.
    if (command.transaction) {
        std::vector<SynthRecord> records;
        if (!writeSynthTransaction(output, image, truth, writeTruth, records, error)) {
            std::fprintf(stderr, "talvik: %s: %s\n", output.c_str(), error.c_str());
            return kExitFailed;
        }
        // The line is printed in pieces: it stays open through the loop over the records, and the
        // last printf ends it.
        std::printf("%s: ANSI/NIST-ITL transaction, %d x %d, seed %u:", output.c_str(),
                    image.width, image.height, options.seed);
        for (const SynthRecord& record : records) {
            std::printf(" record %d %s;", record.index, record.compression.c_str());
        }
        // The scene is tested before the side, because leftHand may be set even when no hand is
        // drawn. The position is chosen from the options, not read from the records, so it has to
        // agree with what writeSynthTransaction stores.
        std::printf(" Type-15, %s\n",
                    options.scene != synth::Scene::Hand ? "position 20, no hand"
                    : options.leftHand                  ? "position 23, left hand"
                                                        : "position 21, right hand");
        return kExitOk;
    }
    // The picture goes first: if the truth file then fails, the picture stays on disk although the
    // command returns kExitFailed.
    if (!io::writeImage(output, image, error)) {
        std::fprintf(stderr, "talvik: %s: %s\n", output.c_str(), error.c_str());
        return kExitFailed;
    }
    const std::filesystem::path truthPath = synth::truthPathFor(output);
    // With --no-truth the first test stops the expression, so the truth file is not written.
    if (writeTruth && !synth::writeTruthFile(truthPath, truth, error)) {
        std::fprintf(stderr, "talvik: %s\n", error.c_str());
        return kExitFailed;
    }
    // The sizes printed are those of the finished image, not the ones asked for in the options.
    if (options.scene == synth::Scene::Hand) {
        std::printf("%s: synthetic %s hand, %d x %d, seed %u\n", output.c_str(),
                    options.leftHand ? "left" : "right", image.width, image.height, options.seed);
    } else {
        std::printf("%s: synthetic picture without a hand (%s), %d x %d, seed %u\n", output.c_str(),
                    sceneName.c_str(), image.width, image.height, options.seed);
    }
    return kExitOk;
}

}  // namespace talvik::cli
