// talvik synth [--seed N] [--left] [--size WxH] [variations] -o OUT
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/arguments.h"
#include "commands/commands.h"
#include "commands/synth_transaction.h"
#include "imageio/image_io.h"
#include "output/json_writer.h"
#include "batch/output_paths.h"
#include "synth/synth_hand.h"
#include "synth/truth_file.h"

namespace talvik::cli {
namespace {

int fingerNumber(const std::string& name, const char* option) {
    static const char* const names[] = {"index", "middle", "ring", "little"};
    for (int f = 0; f < 4; ++f) {
        if (name == names[f]) return f;
    }
    throw UsageError(std::string(option) + " takes index, middle, ring or little");
}

double number(const std::string& text, double low, double high, const char* option) {
    const auto values = parseNumberList(text, 1);
    if (!values || (*values)[0] < low || (*values)[0] > high) {
        throw UsageError(std::string(option) + " takes a number from " + formatDouble(low) + " to " +
                         formatDouble(high));
    }
    return (*values)[0];
}

synth::Scene sceneNamed(const std::string& name) {
    using synth::Scene;
    if (name == "hand") return Scene::Hand;
    if (name == "noise") return Scene::Noise;
    if (name == "gradient") return Scene::Gradient;
    if (name == "stripes") return Scene::Stripes;
    if (name == "text") return Scene::Text;
    if (name == "blobs") return Scene::Blobs;
    throw UsageError("--scene takes hand, noise, gradient, stripes, text or blobs");
}

}  // namespace

int runSynth(const std::vector<std::string>& arguments) {
    synth::SynthOptions options;
    std::string output;
    std::string sceneName = "hand";
    bool writeTruth = true;
    bool transaction = false;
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
                options.leftHand = false;
            } else if (reader.option({"--size"}, value)) {
                const auto size = parseSize(value, 200, 8000);
                if (!size) throw UsageError("--size takes WxH, each from 200 to 8000");
                options.width = size->first;
                options.height = size->second;
            } else if (reader.option({"--scene"}, value)) {
                options.scene = sceneNamed(value);
                sceneName = value;
            } else if (reader.option({"--style"}, value)) {
                if (value == "print") options.style = synth::Style::Print;
                else if (value == "ink") options.style = synth::Style::Ink;
                else if (value == "photo") options.style = synth::Style::Photo;
                else if (value == "binary") options.style = synth::Style::Binary;
                else throw UsageError("--style takes print, ink, photo or binary");
            } else if (reader.option({"--missing-finger"}, value)) {
                options.missingFinger = fingerNumber(value, "--missing-finger");
            } else if (reader.option({"--bent-finger"}, value)) {
                options.bentFinger = fingerNumber(value, "--bent-finger");
            } else if (reader.option({"--fingers"}, value)) {
                if (value == "natural") options.pose = synth::FingerPose::Natural;
                else if (value == "closed") options.pose = synth::FingerPose::Closed;
                else if (value == "spread") options.pose = synth::FingerPose::Spread;
                else throw UsageError("--fingers takes natural, closed or spread");
            } else if (reader.flag({"--forearm"})) {
                options.forearm = true;
            } else if (reader.option({"--clutter"}, value)) {
                const auto n = parseInt(value, 0, 12);
                if (!n) throw UsageError("--clutter takes a count from 0 to 12");
                options.clutter = *n;
            } else if (reader.flag({"--thumb-across"})) {
                options.thumbAcross = true;
            } else if (reader.option({"--turn"}, value)) {
                options.turnDegrees = number(value, -180, 180, "--turn");
            } else if (reader.option({"--quarter-turns"}, value)) {
                const auto n = parseInt(value, 0, 3);
                if (!n) throw UsageError("--quarter-turns takes 0, 1, 2 or 3");
                options.quarterTurns = *n;
            } else if (reader.option({"--zoom"}, value)) {
                options.zoom = number(value, 0.2, 2, "--zoom");
            } else if (reader.option({"--offset"}, value)) {
                const auto shift = parseNumberList(value, 2);
                if (!shift || (*shift)[0] < -1 || (*shift)[0] > 1 || (*shift)[1] < -1 || (*shift)[1] > 1)
                    throw UsageError("--offset takes DX,DY, each from -1 to 1");
                options.offsetX = (*shift)[0];
                options.offsetY = (*shift)[1];
            } else if (reader.flag({"--camera"})) {
                options.cameraLayout = true;
            } else if (reader.option({"--contrast"}, value)) {
                options.contrast = number(value, 0, 1, "--contrast");
            } else if (reader.option({"--uneven-light"}, value)) {
                options.unevenLight = number(value, 0, 1, "--uneven-light");
            } else if (reader.option({"--blur"}, value)) {
                const auto n = parseInt(value, 0, 40);
                if (!n) throw UsageError("--blur takes a radius from 0 to 40");
                options.blur = *n;
            } else if (reader.option({"--noise"}, value)) {
                options.noise = number(value, 0, 128, "--noise");
            } else if (reader.flag({"--dark-background"})) {
                options.darkBackground = true;
            } else if (reader.flag({"--no-truth"})) {
                writeTruth = false;
            } else if (reader.flag({"--an2k"})) {
                transaction = true;
            } else {
                throw UsageError("unexpected argument " + reader.positional());
            }
        }
    } catch (const UsageError& e) {
        return usageError("synth", e.what());
    }
    if (output.empty()) return usageError("synth", "-o OUT is required");

    synth::SynthTruth truth;
    const io::GreyImage image = synth::synthesizeHand(options, &truth);
    const std::filesystem::path parent = std::filesystem::path(output).parent_path();
    std::string error;
    if (!parent.empty() && !createOutputFolder(parent, error)) {
        std::fprintf(stderr, "talvik synth: %s\n", error.c_str());
        return kExitFailed;
    }
    if (transaction) {
        std::vector<SynthRecord> records;
        if (!writeSynthTransaction(output, image, truth, writeTruth, records, error)) {
            std::fprintf(stderr, "talvik: %s: %s\n", output.c_str(), error.c_str());
            return kExitFailed;
        }
        std::printf("%s: ANSI/NIST-ITL transaction, %d x %d, seed %u:", output.c_str(),
                    image.width, image.height, options.seed);
        for (const SynthRecord& record : records) {
            std::printf(" record %d %s;", record.index, record.compression.c_str());
        }
        std::printf(" Type-15, %s\n",
                    options.scene != synth::Scene::Hand ? "position 20, no hand"
                    : options.leftHand                  ? "position 23, left hand"
                                                        : "position 21, right hand");
        return kExitOk;
    }
    if (!io::writeImage(output, image, error)) {
        std::fprintf(stderr, "talvik: %s: %s\n", output.c_str(), error.c_str());
        return kExitFailed;
    }
    const std::filesystem::path truthPath = synth::truthPathFor(output);
    if (writeTruth && !synth::writeTruthFile(truthPath, truth, error)) {
        std::fprintf(stderr, "talvik: %s\n", error.c_str());
        return kExitFailed;
    }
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
