// talvik convert IN... -o OUT [--format F]
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "batch/output_paths.h"
#include "commands/arguments.h"
#include "commands/command_options.h"
#include "commands/commands.h"
#include "commands/file_entries.h"
#include "imageio/codec_table.h"

namespace talvik::cli {

namespace fs = std::filesystem;

namespace {

// One entry written to `output`; false after a line on stderr.
bool writeEntry(const FileEntry& entry, const std::string& output) {
    // A record number of 0 means the entry is the file itself; otherwise the name reads like "scan
    // record 3", so that a message tells which record of a file it is about.
    const std::string name =
        entry.record > 0 ? entry.file + " record " + std::to_string(entry.record) : entry.file;
    if (!entry.read.ok) {
        std::fprintf(stderr, "talvik: %s: %s\n", name.c_str(), entry.read.error.c_str());
        return false;
    }
    // A note about the conversion is not an error: it goes to stderr and the image is still
    // written.
    if (!entry.read.conversion.empty())
        std::fprintf(stderr, "talvik: %s: %s\n", name.c_str(), entry.read.conversion.c_str());
    std::string error;
    // The resolution read from the input is passed on with the pixels.
    if (!io::writeImage(output, entry.read.image, error, entry.read.resolution)) {
        std::fprintf(stderr, "talvik: %s: %s\n", output.c_str(), error.c_str());
        return false;
    }
    // Progress goes to stdout, problems to stderr, so the list of written files can be piped.
    std::printf("%s: %d x %d\n", output.c_str(), entry.read.image.width, entry.read.image.height);
    return true;
}

struct ConvertCommand {
    std::vector<std::string> inputs;
    std::string output;
    // Stays empty unless --format is given, because giving it, even as png, makes the output a
    // folder. The png default is applied later, where the extension is built.
    std::string format;
    // 0 asks for no particular record.
    int record = 0;  // --record: that record of a transaction alone
};

OptionTable convertOptions(ConvertCommand& command) {
    OptionTable table;
    table.option("-o, --output", "OUT", "the file, or the folder (created when missing)",
                 [&command](const std::string& value) {
                     if (value.empty()) throw UsageError("the output is empty");
                     command.output = value;
                 });
    table.choice("--format", "F", io::writtenKeys(),
                 "the format of the files written into a folder: " + io::writtenKeysText(),
                 [&command](const std::string& value) { command.format = value; }, "(default: png)");
    table.option("--record", "N",
                 "of a transaction, record N alone (the Type-1 record being 1); without it every image "
                 "record, each NAME-r3-p21 in the folder",
                 [&command](const std::string& value) {
                     // Starts at 2 because, as the help says, number 1 is the Type-1 record.
                     const auto n = parseInt(value, 2, 999999);
                     if (!n) throw UsageError("--record takes a record number from 2, not '" + value + "'");
                     command.record = *n;
                 });
    return table;
}

}  // namespace

OptionTable convertOptionTable() { return tableOnOwnTarget<ConvertCommand>(convertOptions); }

// Converts input by input and carries on after a failure; one entry that could not be read, placed
// or written is enough to make the exit status a failure at the end.
int runConvert(const std::vector<std::string>& arguments) {
    ConvertCommand command;
    const auto status = readCommandLine("convert", convertOptions(command), arguments, [&command](std::string name) {
        if (name.empty()) throw UsageError("an input name is empty");
        command.inputs.push_back(std::move(name));
    });
    if (status) return *status;
    const std::vector<std::string>& inputs = command.inputs;
    const std::string& output = command.output;
    const std::string& format = command.format;
    if (inputs.empty()) return usageError("convert", "no input given");
    if (output.empty()) return usageError("convert", "-o OUT is required");
    // One input to a name with an image extension is a file; anything else
    // goes into a folder.
    const io::Codec* byName = io::codecForPath(output);
    // With OUT as "out.png", one input and no --format, the image goes to that file. Two inputs, a
    // --format or an existing folder of that name make "out.png" a folder instead.
    const bool toFile = inputs.size() == 1 && format.empty() && byName != nullptr &&
                        !fs::is_directory(output);
    std::vector<fs::path> inputPaths(inputs.begin(), inputs.end());
    std::string error;
    // A single file's name is known now and can be checked before anything is read. Names inside a
    // folder depend on the records found, so they are checked one at a time in the loop.
    if (toFile && !checkOutputs(fs::path(), inputPaths, {{output, "the output", false}}, error))
        return usageError("convert", error);
    // A bare name such as "out.png" has an empty parent: there is no folder to create, and the
    // check below uses "." in its place.
    const fs::path folder = toFile ? fs::path(output).parent_path() : fs::path(output);
    if (!folder.empty() && !createOutputFolder(folder, error)) {
        std::fprintf(stderr, "talvik convert: %s\n", error.c_str());
        return kExitFailed;
    }
    // No input is overwritten, not even one still to be read, and no file
    // leaves the folder through a link.
    OutputCheck check(folder.empty() ? fs::path(".") : folder, inputPaths);
    const std::string extension = "." + (format.empty() ? std::string("png") : format);
    bool allWritten = true;
    // Two inputs of one name (a/x.png, b/x.png) each get a file: a name
    // taken gets a counter, as the tool's outputs do.
    OutputNamer names(folder, {});
    for (const std::string& input : inputs) {
        // One input can give several entries, as a transaction holds an image per record.
        std::vector<FileEntry> entries = readEntries(input, {}, command.record);
        if (command.record > 0) {
            // A missing record fails this input alone; the others are still converted.
            if (entries.empty()) {
                std::fprintf(stderr, "talvik: %s: no image record %d\n", input.c_str(), command.record);
                allWritten = false;
                continue;
            }
            // The one record named goes to the name given, as an image would.
            if (toFile) entries.front().label.clear();
        }
        for (const FileEntry& entry : entries) {
            std::string target = output;
            if (!toFile) {
                // An input "scan.png" becomes the stem "scan", and an entry labelled "r3-p21"
                // becomes "scan-r3-p21". The stem is reserved before the extension is added, so
                // the counter for a taken name lands in front of it.
                std::string name = fs::path(input).stem().string();
                if (!entry.label.empty()) name += "-" + entry.label;
                target = (folder / (names.reserveStem(name) + extension)).string();
                std::string clash;
                // Asked for each target just before it is written. An input that would be
                // overwritten gets a short message of its own; for other refusals the text in
                // `clash` is printed.
                const OutputClash refused = check.admitting({target, "the converted image of " + input}, clash);
                if (refused == OutputClash::Input) {
                    std::fprintf(stderr, "talvik: %s: would overwrite an input\n", target.c_str());
                } else if (refused != OutputClash::None) {
                    std::fprintf(stderr, "talvik convert: %s\n", clash.c_str());
                }
                // Only this entry is skipped; the remaining ones still get their files.
                if (refused != OutputClash::None) {
                    allWritten = false;
                    continue;
                }
            }
            // writeEntry stands first in the condition on purpose: the other way round, one
            // failure would stop all later entries from being written.
            allWritten = writeEntry(entry, target) && allWritten;
        }
    }
    return allWritten ? kExitOk : kExitFailed;
}

}  // namespace talvik::cli
