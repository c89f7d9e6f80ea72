// talvik synth [--seed N] [--left] [--size WxH] -o OUT
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "image_io.h"
#include "output_paths.h"
#include "synth_hand.h"

namespace talvik::cli {

// Checks all arguments first, then draws the image in memory, and only then creates the folder and
// writes the file, so a usage error leaves nothing on disk.
int runSynth(const std::vector<std::string>& arguments) {
    synth::SynthOptions options;
    std::string output;
    try {
        ArgumentReader reader(arguments);
        std::string value;
        while (!reader.done()) {
            if (reader.flag({"-h", "--help"})) {
                std::fputs(usageText("synth").c_str(), stdout);
                return kExitOk;
            } else if (reader.option({"-o", "--output"}, value)) {
                output = value;
            } else if (reader.option({"--seed"}, value)) {
                const auto seed = parseUint32(value);
                if (!seed) throw UsageError("--seed takes a number from 0 to 4294967295");
                options.seed = *seed;
            } else if (reader.flag({"--left"})) {
                options.leftHand = true;
            } else if (reader.flag({"--right"})) {
                // Both flags set the same field, so the later of --left and --right decides.
                options.leftHand = false;
            } else if (reader.option({"--size"}, value)) {
                // "640x480" gives width 640 and height 480. The bounds are inclusive and apply to
                // each side, so "199x480" is refused.
                const auto size = parseSize(value, 200, 8000);
                if (!size) throw UsageError("--size takes WxH, each from 200 to 8000");
                options.width = size->first;
                options.height = size->second;
            } else {
                throw UsageError("unexpected argument " + reader.positional());
            }
        }
    } catch (const UsageError& e) {
        return usageError("synth", e.what());
    }
    // Tested after the loop so that --help works without -o; an empty name given to -o ends here
    // too.
    if (output.empty()) return usageError("synth", "-o OUT is required");

    const io::GreyImage image = synth::synthesizeHand(options);
    const std::filesystem::path parent = std::filesystem::path(output).parent_path();
    std::string error;
    // A bare name such as "hand.png" has an empty parent and goes to the current folder, so there
    // is nothing to create; "out/hand.png" needs "out" first.
    if (!parent.empty() && !createOutputFolder(parent, error)) {
        std::fprintf(stderr, "talvik synth: %s\n", error.c_str());
        return kExitFailed;
    }
    if (!io::writeImage(output, image, error)) {
        std::fprintf(stderr, "talvik: %s: %s\n", output.c_str(), error.c_str());
        return kExitFailed;
    }
    // The size comes from the image itself, and the seed is printed even when none was given.
    std::printf("%s: synthetic %s hand, %d x %d, seed %u\n", output.c_str(),
                options.leftHand ? "left" : "right", image.width, image.height, options.seed);
    return kExitOk;
}

}  // namespace talvik::cli
