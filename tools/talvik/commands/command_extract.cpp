// talvik extract IMAGE --corners x0,y0,...,x3,y3 -o OUT
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/arguments.h"
#include "commands/command_options.h"
#include "commands/commands.h"
#include "imageio/image_io.h"
#include "batch/output_paths.h"
#include "output/refusals.h"

#include <talvik/talvik.hpp>

namespace talvik::cli {

namespace {

// Filled by the callbacks of the command line and checked only after all arguments are read, so an
// empty string or an empty corner list stands for an argument that was not given. runExtract then
// works straight through: compare the output with the input, read, cut, write, and return at the
// first step that fails.
struct ExtractCommand {
    std::string input;
    std::string output;
    std::vector<double> corners;
};

// The callbacks keep a reference to command, so it has to outlive the returned table.
OptionTable extractOptions(ExtractCommand& command) {
    OptionTable table;
    table.option("--corners", "x0,y0,...,x3,y3", "the rectangle's corners, eight numbers",
                 [&command](const std::string& value) {
                     const auto list = parseNumberList(value, 8);
                     if (!list) throw UsageError("--corners takes eight numbers separated by commas");
                     command.corners = *list;
                 });
    table.option("-o, --output", "OUT", "the cut-out's file", [&command](const std::string& value) {
        command.output = value;
    });
    return table;
}

}  // namespace

OptionTable extractOptionTable() { return tableOnOwnTarget<ExtractCommand>(extractOptions); }

int runExtract(const std::vector<std::string>& arguments) {
    ExtractCommand command;
    const auto status = readCommandLine("extract", extractOptions(command), arguments, [&command](std::string name) {
        // A non-empty input is the sign that an image was already named. This holds because the
        // next line refuses empty names: otherwise "" followed by a.png would pass as one image.
        if (!command.input.empty()) throw UsageError("extract takes one image");
        if (name.empty()) throw UsageError("the image name is empty");
        command.input = std::move(name);
    });
    if (status) return *status;
    const std::string& input = command.input;
    const std::string& output = command.output;
    const std::vector<double>& corners = command.corners;
    if (input.empty()) return usageError("extract", "no image given");
    if (corners.empty()) return usageError("extract", "--corners is required");
    if (output.empty()) return usageError("extract", "-o OUT is required");
    // Checked before the image is read, so a clash costs no decoding and leaves the disk
    // untouched.
    if (std::string clash; !checkOutputs({}, {input}, {{output, "the cut-out", false}}, clash)) {
        return usageError("extract", clash);
    }

    const io::ReadResult read = io::readImage(input);
    if (!read.ok) {
        std::fprintf(stderr, "talvik: %s: %s\n", input.c_str(), read.error.c_str());
        return kExitFailed;
    }
    // A conversion note goes with a successful read: it is printed and the extraction goes on.
    if (!read.conversion.empty()) {
        std::fprintf(stderr, "talvik: %s: %s\n", input.c_str(), read.conversion.c_str());
    }
    // The list alternates x and y: with 10,20,200,20,... the first corner is (10, 20) and the
    // second (200, 20).
    const HandCorners c = {corners[0], corners[1], corners[2], corners[3],
                           corners[4], corners[5], corners[6], corners[7]};
    const ExtractResult cut = extract(read.image.pixels.data(), read.image.width,
                                      read.image.height, Corners::fromHandCorners(c));
    // The status picks which check explains the refusal: the image's size for a bad argument, the
    // corners for anything else. If that check finds nothing to say, the general message stands
    // in.
    if (!cut.ok()) {
        std::string reason = cut.status == TALVIK_BAD_ARGUMENT
                                 ? sizeRefusal(read.image.width, read.image.height)
                                 : cornersRefusal(Corners::fromHandCorners(c));
        if (reason.empty()) reason = "the extraction failed";
        std::fprintf(stderr, "talvik: %s: %s\n", input.c_str(), reason.c_str());
        return kExitFailed;
    }
    // For out/palm.png the parent is "out"; for a bare palm.png it is empty and there is no folder
    // to create. Coming after the extraction, this step leaves no new folder behind for corners
    // that were refused.
    const std::filesystem::path parent = std::filesystem::path(output).parent_path();
    std::string error;
    if (!parent.empty() && !createOutputFolder(parent, error)) {
        std::fprintf(stderr, "talvik extract: %s\n", error.c_str());
        return kExitFailed;
    }
    const io::GreyImage image{cut.image.width, cut.image.height, cut.image.pixels};
    // The cut-out is at the input's scale.
    if (!io::writeImage(output, image, error, read.resolution)) {
        std::fprintf(stderr, "talvik: %s: %s\n", output.c_str(), error.c_str());
        return kExitFailed;
    }
    std::printf("%s: %d x %d\n", output.c_str(), image.width, image.height);
    return kExitOk;
}

}  // namespace talvik::cli
