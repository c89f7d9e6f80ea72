#include "batch/input_list.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <system_error>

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

void walkFolder(const fs::path& folder, const fs::path& outputFolder, std::vector<InputFile>& inputs,
                const std::function<void(const std::string&)>& skipped,
                const std::function<void(const std::string&)>& problem) {
    std::vector<fs::path> files;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error) {
        problem("cannot read the folder " + folder.string() + ": " + error.message());
        return;
    }
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            problem("cannot read below " + folder.string() + ": " + error.message());
            break;
        }
        std::error_code kind;
        if (!outputFolder.empty() && it->is_directory(kind)) {
            std::error_code same;
            if (fs::equivalent(it->path(), outputFolder, same)) it.disable_recursion_pending();
            continue;
        }
        // Regular files, also through symbolic links; fifos and devices
        // in a folder are never read.
        if (it->is_regular_file(kind)) {
            files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        if (looksLikeImageFile(file)) {
            inputs.push_back({file.string(), folder});
        } else {
            skipped(file.string());
        }
    }
}

}  // namespace

std::vector<InputFile> expandInputs(const std::vector<std::string>& names,
                                    const fs::path& outputFolder,
                                    const std::function<void(const std::string&)>& skipped,
                                    const std::function<void(const std::string&)>& problem) {
    std::vector<InputFile> inputs;
    for (const std::string& name : names) {
        std::error_code error;
        if (name == kStandardInput) {
            inputs.push_back({name, fs::path(".")});
        } else if (fs::is_directory(name, error)) {
            walkFolder(name, outputFolder, inputs, skipped, problem);
        } else {
            fs::path parent = fs::path(name).parent_path();
            inputs.push_back({name, parent.empty() ? fs::path(".") : parent});
        }
    }
    return inputs;
}

bool readNameList(const std::string& file, std::vector<std::string>& names, std::string& error) {
    const bool standardInput = file == kStandardInput;
    std::ifstream opened;
    if (!standardInput) {
        opened.open(file, std::ios::binary);
        if (!opened) {
            error = "cannot read the list " + file;
            return false;
        }
    }
    std::istream& in = standardInput ? std::cin : opened;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) names.push_back(line);
    }
    if (in.bad()) {
        error = "cannot read the list " + std::string(standardInput ? "from standard input" : file);
        return false;
    }
    return true;
}

}  // namespace talvik::cli
