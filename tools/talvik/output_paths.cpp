/*
 * Prepares the output folder, compares paths and hands out output names that clash neither with
 * the inputs nor with each other. OutputNamer keeps two sets: stems_ for the stems given to
 * inputs, and taken_ for the full paths of inputs and of outputs handed out. A caller reserves a
 * stem for an input and then asks path() for each file made from it.
 */
#include "output_paths.h"

#include <system_error>

namespace talvik::cli {

namespace fs = std::filesystem;

namespace {

// An absolute, normalised form that also resolves symbolic links of the
// parts that exist.
fs::path canonicalForm(const fs::path& path) {
    std::error_code error;
    fs::path result = fs::weakly_canonical(fs::absolute(path, error), error);
    if (error) {
        return fs::absolute(path, error).lexically_normal();
    }
    return result;
}

}  // namespace

bool createOutputFolder(const fs::path& folder, std::string& error) {
    std::error_code code;
    if (fs::is_directory(folder, code)) {
        return true;
    }
    fs::create_directories(folder, code);
    // An existing path that is not a folder can come back without an error code, so the result is
    // tested as well.
    if (code || !fs::is_directory(folder)) {
        error = "cannot create the output folder " + folder.string() + ": " +
                (code ? code.message() : "not a folder");
        return false;
    }
    return true;
}

// For two existing files the file system decides, which also recognises hard links. Otherwise the
// normalised paths are compared, so "out/../a.png" equals "a.png".
bool samePath(const fs::path& a, const fs::path& b) {
    std::error_code code;
    if (fs::exists(a, code) && fs::exists(b, code)) {
        const bool same = fs::equivalent(a, b, code);
        if (!code) {
            return same;
        }
    }
    return canonicalForm(a) == canonicalForm(b);
}

OutputNamer::OutputNamer(fs::path folder, std::vector<fs::path> inputs)
    : folder_(std::move(folder)) {
    // With the inputs taken from the start, path() does not return one of them as an output.
    for (const fs::path& input : inputs) {
        taken_.insert(canonicalForm(input));
    }
}

std::string OutputNamer::reserveStem(const fs::path& input) {
    std::string base = input.stem().string();
    if (base.empty() || base == "." || base == "..") {
        base = "image";
    }
    std::string stem = base;
    // a/x.png and b/x.jpg get the stems "x" and "x-2".
    for (int n = 2; stems_.count(stem) != 0; ++n) {
        stem = base + "-" + std::to_string(n);
    }
    stems_.insert(stem);
    return stem;
}

bool OutputNamer::taken(const fs::path& candidate) const {
    return taken_.count(canonicalForm(candidate)) != 0;
}

// The number goes before the extension: stem "x" and suffix "_palm.png" give "x_palm.png", then
// "x_palm-2.png". Only taken_ is asked, so another file already in the folder does not lead to a
// new number.
fs::path OutputNamer::path(const std::string& stem, const std::string& suffix) {
    const fs::path suffixPath(suffix);
    const std::string extension = suffixPath.extension().string();
    const std::string body = suffix.substr(0, suffix.size() - extension.size());
    fs::path candidate = folder_ / (stem + suffix);
    for (int n = 2; taken(candidate); ++n) {
        candidate = folder_ / (stem + body + "-" + std::to_string(n) + extension);
    }
    taken_.insert(canonicalForm(candidate));
    return candidate;
}

}  // namespace talvik::cli
