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
    // A folder below a named one that could not be read: its reason
    // ("cannot read folder: Permission denied"); the run counts it as an
    // unreadable input instead of skipping it without a word.
    std::string unreadable;
};

// Whether a file name is one a segment run writes into its output folder
// (NAME-palm.EXT, NAME-overlay.EXT, NAME.json, report.html), so that a walk
// of a folder that is also the output folder does not take earlier results
// for inputs.
bool isOutputName(const std::string& name);

// Expands the names into the images of the run, in order: a folder becomes
// every image file below it (recursively, in sorted order of the paths,
// symbolic links to files followed, to folders not); files in it that are
// not images by their first bytes are passed to skipped(path) and left out.
// A name that is no folder is kept as it is, existing or not, and reported
// by the reader when it cannot be read. A folder below a named one that
// cannot be read becomes an input marked unreadable; a named folder that
// cannot be read at all goes to problem(message). A walk does not enter
// `outputFolder`, so that the results of an earlier run into a folder below
// the inputs are not taken for inputs; in the output folder itself (an
// input folder that is also the output folder) the review page's folder is
// not entered, and there and below files named as outputs are passed to
// skipped(path, true).
std::vector<InputFile> expandInputs(const std::vector<std::string>& names,
                                    const std::filesystem::path& outputFolder,
                                    const std::function<void(const std::string&, bool output)>& skipped,
                                    const std::function<void(const std::string&)>& problem);

// How a list file is read (--files-from, --null).
enum class ListStatus { Ok, Unreadable, Malformed };

// The names of a list file, or of standard input for "-": one path per line
// (a carriage return before the newline dropped), or with nul true one per
// NUL-terminated entry, as `find -print0` writes them; empty entries are
// skipped. A line holding a NUL byte, or longer than the system's path
// limit, makes the list Malformed with its line number in error (and not
// the line itself: memory stays within that limit whatever the file holds);
// a list that cannot be read is Unreadable.
ListStatus readNameList(const std::string& file, bool nul, std::vector<std::string>& names,
                        std::string& error);

// True when the first bytes of the file are those of an image format the
// reader knows (including the ones it names to refuse them).
bool looksLikeImageFile(const std::filesystem::path& file);

}  // namespace talvik::cli
