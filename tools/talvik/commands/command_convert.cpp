// talvik convert IN... -o OUT [--format F]
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/output_paths.h"
#include "commands/arguments.h"
#include "commands/commands.h"
#include "commands/file_entries.h"
#include "imageio/codec_table.h"

namespace talvik::cli {

namespace fs = std::filesystem;

namespace {

std::string formatOf(const std::string& value) {
    const io::Codec* codec = io::codecForKey(value);
    if (codec != nullptr && codec->writable()) return value;
    if (codec != nullptr && codec->encode != nullptr)
        throw UsageError("--format " + value + ": " + codec->name +
                         " is not supported by this build of talvik (" + codec->missing + ")");
    throw UsageError("--format takes " + io::writtenKeysText() + ", not '" + value + "'");
}

// One entry written to `output`; false after a line on stderr.
bool writeEntry(const FileEntry& entry, const std::string& output) {
    if (!entry.read.ok) {
        std::fprintf(stderr, "talvik: %s: %s\n", entry.file.c_str(), entry.read.error.c_str());
        return false;
    }
    if (!entry.read.conversion.empty())
        std::fprintf(stderr, "talvik: %s: %s\n", entry.file.c_str(), entry.read.conversion.c_str());
    std::string error;
    if (!io::writeImage(output, entry.read.image, error, entry.read.resolution)) {
        std::fprintf(stderr, "talvik: %s: %s\n", output.c_str(), error.c_str());
        return false;
    }
    std::printf("%s: %d x %d\n", output.c_str(), entry.read.image.width, entry.read.image.height);
    return true;
}

}  // namespace

int runConvert(const std::vector<std::string>& arguments) {
    std::vector<std::string> inputs;
    std::string output;
    std::string format;
    try {
        ArgumentReader reader(arguments);
        std::string value;
        while (!reader.done()) {
            if (reader.flag({"-h", "--help"})) {
                std::fputs(usageText("convert").c_str(), stdout);
                return kExitOk;
            } else if (reader.option({"-o", "--output"}, value)) {
                if (value.empty()) throw UsageError("the output is empty");
                output = value;
            } else if (reader.option({"--format"}, value)) {
                format = formatOf(value);
            } else {
                inputs.push_back(reader.positional());
                if (inputs.back().empty()) throw UsageError("an input name is empty");
            }
        }
    } catch (const UsageError& e) {
        return usageError("convert", e.what());
    }
    if (inputs.empty()) return usageError("convert", "no input given");
    if (output.empty()) return usageError("convert", "-o OUT is required");
    // One input to a name with an image extension is a file; anything else
    // goes into a folder.
    const io::Codec* byName = io::codecForPath(output);
    const bool toFile = inputs.size() == 1 && format.empty() && byName != nullptr &&
                        !fs::is_directory(output);
    if (toFile && samePath(inputs.front(), output))
        return usageError("convert", "the output " + output + " would overwrite the input");
    std::string error;
    const fs::path folder = toFile ? fs::path(output).parent_path() : fs::path(output);
    if (!folder.empty() && !createOutputFolder(folder, error)) {
        std::fprintf(stderr, "talvik convert: %s\n", error.c_str());
        return kExitFailed;
    }
    const std::string extension = "." + (format.empty() ? std::string("png") : format);
    bool allWritten = true;
    for (const std::string& input : inputs) {
        for (const FileEntry& entry : readEntries(input)) {
            std::string target = output;
            if (!toFile) {
                std::string name = fs::path(input).stem().string();
                if (!entry.label.empty()) name += "-" + entry.label;
                target = (folder / (name + extension)).string();
                if (samePath(input, target)) {
                    std::fprintf(stderr, "talvik: %s: would overwrite the input\n", target.c_str());
                    allWritten = false;
                    continue;
                }
            }
            allWritten = writeEntry(entry, target) && allWritten;
        }
    }
    return allWritten ? kExitOk : kExitFailed;
}

}  // namespace talvik::cli
