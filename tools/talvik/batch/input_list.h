// The images of a segment run: files named on the command line or in a
// list file, every image file under a named folder, and standard input.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace talvik::cli {

// "-" as an image: the picture on standard input.
inline constexpr const char* kStandardInput = "-";

struct InputFile {
    std::string path;             // as named, or found under a folder; "-" for stdin
    std::filesystem::path base;   // the folder its output names are relative to
};

// Expands the names into the images of the run, in order: a folder becomes
// every image file below it (recursively, in sorted order of the paths,
// symbolic links to files followed, to folders not); files in it that are
// not images by their first bytes are passed to skipped(path) and left out.
// A name that is no folder is kept as it is, existing or not, and reported
// by the reader when it cannot be read. Problems walking a folder go to
// problem(message). A walk does not enter `outputFolder`, so that the
// results of an earlier run into a folder below the inputs are not taken
// for inputs.
std::vector<InputFile> expandInputs(const std::vector<std::string>& names,
                                    const std::filesystem::path& outputFolder,
                                    const std::function<void(const std::string&)>& skipped,
                                    const std::function<void(const std::string&)>& problem);

// The lines of a list file, or of standard input for "-": one path per line,
// empty lines skipped, a carriage return before the newline dropped. False
// with a reason when the file cannot be read.
bool readNameList(const std::string& file, std::vector<std::string>& names, std::string& error);

// True when the first bytes of the file are those of an image format the
// reader knows (including the ones it names to refuse them).
bool looksLikeImageFile(const std::filesystem::path& file);

}  // namespace talvik::cli
