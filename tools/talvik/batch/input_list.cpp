/*
 * Turns the names given to a run into one ordered list of inputs, and reads such names from a list
 * file. expandInputs keeps standard input and plain names as they are and hands folders to
 * walkFolder, which lets walkBelow gather paths recursively into a Walk, then sorts them and looks
 * at the first bytes of each file. Files that cannot be opened stay in the list, so that the
 * failure appears where the image is read. readNameList works on its own and appends to the
 * caller's vector.
 */
#include "batch/input_list.h"

#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "imageio/image_io.h"

namespace talvik::cli {

namespace fs = std::filesystem;

bool looksLikeImageFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char head[32] = {};
    in.read(head, sizeof head);
    const auto got = static_cast<size_t>(in.gcount());
    // A file that cannot be opened is the reader's to report.
    if (!in.is_open()) return true;
    return io::hasImageSignature(reinterpret_cast<const uint8_t*>(head), got);
}

namespace {

bool endsWith(std::string_view text, std::string_view tail) {
    // The tail alone does not count: "x-palm" ends with "-palm" here, but "-palm" itself does not.
    return text.size() > tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool endsLikeOutput(std::string_view body) { return endsWith(body, "-palm") || endsWith(body, "-overlay"); }

}  // namespace

bool isOutputName(const std::string& name) {
    if (name == "report.html" || endsWith(name, ".json")) return true;
    // Without a dot rfind gives npos, the largest size_t, and min then keeps the whole name. Only
    // the last extension goes: "x-palm.png" becomes "x-palm".
    const std::string_view body = std::string_view(name).substr(0, std::min(name.size(), name.rfind('.')));
    if (endsLikeOutput(body)) return true;
    // A second output of the same stem: NAME-palm-2.png.
    const size_t dash = body.rfind('-');
    // For "x-palm-2.png" body is "x-palm-2": the part after the last dash is all digits, and
    // "x-palm" before it ends like an output. "x-2.png" fails the last test, "x-palm-.png" the
    // second, as nothing follows its dash.
    return dash != std::string_view::npos && dash + 1 < body.size() &&
           body.find_first_not_of("0123456789", dash + 1) == std::string_view::npos &&
           endsLikeOutput(body.substr(0, dash));
}

namespace {

// What one walk shares between its recursive calls. The references are borrowed from walkFolder's
// caller, so a Walk must not outlive that call.
struct Walk {
    const fs::path& outputFolder;
    const std::function<void(const std::string&, bool)>& skipped;
    std::vector<fs::path> files;
    std::vector<std::pair<fs::path, std::string>> unreadable;
};

bool sameFolder(const fs::path& a, const fs::path& b) {
    std::error_code error;
    // The overload with an error code gives false on failure, so a folder that cannot be examined
    // counts as different.
    return !b.empty() && fs::equivalent(a, b, error);
}

// One folder and those below it. Folders are listed one at a time, so that
// one that cannot be read is reported by name and the others still walked.
// inOutput: the folder is the output folder or below it, where a run puts
// the results of the inputs in the folders of the same names.
void walkBelow(const fs::path& folder, Walk& walk, bool top, bool inOutput, std::string& topError) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    std::vector<fs::path> folders;
    // Kept apart from inOutput, which is inherited: the report folder is passed over only directly
    // in the output folder, output names at every level below it too.
    const bool isOutput = sameFolder(folder, walk.outputFolder);
    inOutput = inOutput || isOutput;
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        std::error_code kind;
        const fs::path entry = it->path();
        // Folders by their own type: a link to a folder is not followed.
        if (it->is_directory(kind) && !it->is_symlink(kind)) {
            if (sameFolder(entry, walk.outputFolder)) continue;
            if (isOutput && entry.filename() == "report") continue;
            // Queued, not walked at once: the recursion starts after this folder's listing has
            // ended, and not at all if the listing fails.
            folders.push_back(entry);
            continue;
        }
        // Regular files, also through symbolic links; fifos and devices
        // in a folder are never read.
        if (!it->is_regular_file(kind)) continue;
        if (inOutput && isOutputName(entry.filename().string())) {
            walk.skipped(entry.string(), true);
            continue;
        }
        walk.files.push_back(entry);
    }
    if (error) {
        if (top) {
            topError = error.message();
        } else {
            walk.unreadable.emplace_back(folder, "cannot read folder: " + error.message());
        }
        return;
    }
    for (const fs::path& below : folders) walkBelow(below, walk, false, inOutput, topError);
}

void walkFolder(const fs::path& folder, const fs::path& outputFolder, std::vector<InputFile>& inputs,
                const std::function<void(const std::string&, bool)>& skipped,
                const std::function<void(const std::string&)>& problem) {
    Walk walk{outputFolder, skipped, {}, {}};
    std::string topError;
    walkBelow(folder, walk, true, false, topError);
    // Returning here drops the files a partly listed folder gave, so a named folder that fails
    // adds no input.
    if (!topError.empty()) {
        problem(folder.string() + ": cannot read folder: " + topError);
        return;
    }
    // The file system lists entries in no set order; the merge below needs both lists sorted.
    std::sort(walk.files.begin(), walk.files.end());
    std::sort(walk.unreadable.begin(), walk.unreadable.end());
    // In the order of the paths: an unreadable folder where its files
    // would have been.
    size_t u = 0;
    for (const fs::path& file : walk.files) {
        // With files a/1.png and c/1.png and an unreadable folder b, the inputs become a/1.png, b,
        // c/1.png.
        for (; u < walk.unreadable.size() && walk.unreadable[u].first < file; ++u) {
            inputs.push_back({walk.unreadable[u].first.string(), folder, walk.unreadable[u].second});
        }
        if (looksLikeImageFile(file)) {
            inputs.push_back({file.string(), folder, {}});
        } else {
            skipped(file.string(), false);
        }
    }
    for (; u < walk.unreadable.size(); ++u) {
        inputs.push_back({walk.unreadable[u].first.string(), folder, walk.unreadable[u].second});
    }
}

}  // namespace

std::vector<InputFile> expandInputs(const std::vector<std::string>& names,
                                    const fs::path& outputFolder,
                                    const std::function<void(const std::string&, bool)>& skipped,
                                    const std::function<void(const std::string&)>& problem) {
    std::vector<InputFile> inputs;
    for (const std::string& name : names) {
        std::error_code error;
        // Tested before the file system is asked, so a folder called "-" has to be named "./-".
        if (name == kStandardInput) {
            inputs.push_back({name, fs::path("."), {}});
        } else if (fs::is_directory(name, error)) {
            walkFolder(name, outputFolder, inputs, skipped, problem);
        } else {
            fs::path parent = fs::path(name).parent_path();
            // "scans/a.png" gets the base "scans"; "a.png", whose parent is empty, gets ".".
            inputs.push_back({name, parent.empty() ? fs::path(".") : parent, {}});
        }
    }
    return inputs;
}

// Names completed before an error stay in names, so the status has to be checked before they are
// used.
ListStatus readNameList(const std::string& file, bool nul, std::vector<std::string>& names,
                        std::string& error) {
    const bool standardInput = file == kStandardInput;
    const std::string what = standardInput ? std::string("the list on standard input") : "the list " + file;
    std::FILE* in = stdin;
    if (!standardInput) {
        in = std::fopen(file.c_str(), "rb");
        if (in == nullptr) {
            error = "cannot read " + what + ": " + std::strerror(errno);
            return ListStatus::Unreadable;
        }
    }
    const char separator = nul ? '\0' : '\n';
    std::string line;
    size_t number = 1;
    bool hasNul = false;
    ListStatus status = ListStatus::Ok;
    const auto finish = [&]() {
        // Dropped before the test for an empty line, so a line of a carriage return alone is
        // skipped. In a NUL-separated list it is part of the name.
        if (!nul && !line.empty() && line.back() == '\r') line.pop_back();
        if (hasNul) {
            error = what + ": line " + std::to_string(number) + " holds a NUL byte (--null reads a list that " +
                    "find -print0 writes)";
            status = ListStatus::Malformed;
        } else if (!line.empty()) {
            names.push_back(line);
        }
        line.clear();
        ++number;
    };
    char buffer[65536];
    while (status == ListStatus::Ok) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, in);
        for (size_t i = 0; i < got && status == ListStatus::Ok; ++i) {
            const char c = buffer[i];
            if (c == separator) {
                finish();
            } else if (c == '\0') {
                // Reached only in newline mode, since with nul the separator test takes the byte
                // first. The error waits for finish, at the end of the line.
                hasNul = true;
            } else if (line.size() >= static_cast<size_t>(PATH_MAX)) {
                error = what + ": line " + std::to_string(number) + " is longer than the " +
                        std::to_string(PATH_MAX) + " bytes a path may have";
                status = ListStatus::Malformed;
            } else {
                line += c;
            }
        }
        if (got < sizeof buffer) break;
    }
    const bool failed = std::ferror(in) != 0;
    if (status == ListStatus::Ok && failed) {
        error = "cannot read " + what;
        status = ListStatus::Unreadable;
    }
    // The last entry may lack its separator. After a read error it is not added, since it may be
    // cut short.
    if (status == ListStatus::Ok && (!line.empty() || hasNul)) finish();
    if (!standardInput) std::fclose(in);
    return status;
}

}  // namespace talvik::cli
