/*
 * Decides where a batch writes its results, and refuses outputs that would meet an input, another
 * output or a place outside the output folder. batchOutputNames takes stems from outputStems,
 * which keeps the folders below the inputs' common folder, and passes them through an OutputNamer
 * that numbers repeats. OutputCheck instead tests paths already planned and reports a clash
 * without renaming. Both compare paths by canonicalForm, so two spellings of one file count as the
 * same, and both remember earlier calls, so the order of the calls matters.
 */
#include "batch/output_paths.h"

#include <map>
#include <system_error>

#include "batch/input_list.h"

namespace talvik::cli {

namespace fs = std::filesystem;

namespace {

// An absolute, normalised form that also resolves symbolic links of the
// parts that exist.
fs::path canonicalForm(const fs::path& path) {
    std::error_code error;
    // weakly_canonical resolves the part that exists and only normalises the rest, so an output
    // not yet written can be compared too.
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
    if (code || !fs::is_directory(folder)) {
        error = "cannot create the output folder " + folder.string() + ": " +
                (code ? code.message() : "not a folder");
        return false;
    }
    return true;
}

bool samePath(const fs::path& a, const fs::path& b) {
    std::error_code code;
    if (fs::exists(a, code) && fs::exists(b, code)) {
        // equivalent asks the file system, so two hard links to one file are the same although
        // their paths differ. It needs existing files; otherwise the canonical forms decide.
        const bool same = fs::equivalent(a, b, code);
        if (!code) {
            return same;
        }
    }
    return canonicalForm(a) == canonicalForm(b);
}

namespace {

// Unlike canonicalForm this follows no links: stems keep the folder names as given, and
// OutputCheck can tell a name that leaves the output folder from a link that does.
fs::path absoluteForm(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path.empty() ? fs::path(".") : path, error);
    return (error ? path : absolute).lexically_normal();
}

// The deepest folder that holds both: compared part by part.
fs::path commonFolder(const fs::path& a, const fs::path& b) {
    fs::path common;
    auto i = a.begin();
    auto j = b.begin();
    // Whole parts are compared, not letters: /data/ab and /data/ac share /data, not /data/a.
    for (; i != a.end() && j != b.end() && *i == *j; ++i, ++j) {
        common /= *i;
    }
    return common;
}

// "a/b/x.png" without its extension; a name of dots alone is no stem.
std::string stemOf(const fs::path& relative) {
    fs::path stem = relative.parent_path() / relative.stem();
    std::string text = stem.generic_string();
    const std::string name = relative.stem().string();
    if (name.empty() || name == "." || name == "..") {
        text = (relative.parent_path() / "image").generic_string();
    }
    return text;
}

}  // namespace

std::vector<std::string> outputStems(const std::vector<fs::path>& inputs,
                                     const std::vector<fs::path>& bases) {
    std::vector<std::string> stems;
    if (inputs.empty()) {
        return stems;
    }
    fs::path root;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const fs::path base = absoluteForm(i < bases.size() ? bases[i] : inputs[i].parent_path());
        // A folder path ends in an empty part after normalising ("a/"):
        // only the named parts count.
        const fs::path folder = base.filename().empty() ? base.parent_path() : base;
        // The root can only move up with each base: /in/a alone gives /in/a/x.png the stem "x",
        // but with /in/b beside it the root is /in and the stem "a/x".
        root = i == 0 ? folder : commonFolder(root, folder);
    }
    for (const fs::path& input : inputs) {
        fs::path relative = absoluteForm(input).lexically_relative(root);
        // An input outside the root, or with no relative form, keeps just its file name, so that
        // its stem does not climb out through "..".
        if (relative.empty() || *relative.begin() == "..") {
            relative = input.filename();
        }
        stems.push_back(stemOf(relative));
    }
    return stems;
}

OutputCheck::OutputCheck(const fs::path& outputFolder, const std::vector<fs::path>& inputs)
    : folder_(canonicalForm(outputFolder)), named_(absoluteForm(outputFolder)) {
    for (const fs::path& input : inputs) inputs_.insert(canonicalForm(input));
}

// Only an output that passes the tests is recorded, so a refused one does not block a later one.
OutputClash OutputCheck::admitting(const PlannedOutput& output, std::string& clash) {
    const fs::path form = canonicalForm(output.path);
    if (inputs_.count(form) != 0) {
        clash = output.what + " " + output.path.string() + " is an input of this run";
        return OutputClash::Input;
    }
    if (const auto at = admitted_.find(form); at != admitted_.end()) {
        clash = output.what + " " + output.path.string() + " is also " + at->second.what + " " +
                at->second.path.string();
        return OutputClash::Output;
    }
    if (output.inFolder) {
        // Where the file goes once the folders' links are followed.
        const fs::path parent = canonicalForm(output.path.parent_path().empty() ? fs::path(".")
                                                                                : output.path.parent_path());
        // With the output folder /out, a parent of /out gives ".", /out/a gives "a", and /tmp
        // gives "../tmp", which is refused.
        const fs::path relative = parent.lexically_relative(folder_);
        if (relative.empty() || *relative.begin() == "..") {
            // A name that climbs out by itself ("../x") says so; otherwise a
            // folder on the way is a link.
            const fs::path named = absoluteForm(output.path.parent_path().empty() ? fs::path(".")
                                                                                   : output.path.parent_path());
            // The same comparison without following links: the parent /out/link is below /out by
            // name, so if it resolved elsewhere, a link led there.
            const fs::path climbed = named.lexically_relative(named_);
            const bool byName = climbed.empty() || *climbed.begin() == "..";
            clash = output.what + " " + output.path.string() +
                    (byName ? " is outside the output folder " + named_.string()
                            : " would go through a symbolic link to " + parent.string() +
                                  ", outside the output folder");
            return OutputClash::Link;
        }
    }
    admitted_.emplace(form, output);
    return OutputClash::None;
}

bool checkOutputs(const fs::path& outputFolder, const std::vector<fs::path>& inputs,
                  const std::vector<PlannedOutput>& outputs, std::string& clash) {
    OutputCheck check(outputFolder, inputs);
    for (const PlannedOutput& output : outputs) {
        if (!check.admit(output, clash)) return false;
    }
    return true;
}

OutputNamer::OutputNamer(fs::path folder, const std::vector<fs::path>& inputs)
    : folder_(std::move(folder)) {
    for (const fs::path& input : inputs) {
        // Inputs count as taken from the start, so path does not hand out a name that falls on
        // one.
        taken_.insert(canonicalForm(input));
    }
}

std::string OutputNamer::reserveStem(const std::string& base) {
    std::string stem = base;
    // A second "x" becomes "x-2" and a third "x-3"; a number that an earlier stem already uses is
    // passed over.
    for (int n = 2; stems_.count(stem) != 0; ++n) {
        stem = base + "-" + std::to_string(n);
    }
    stems_.insert(stem);
    return stem;
}

// Looks only at the inputs and the names handed out before; a file that merely exists on disk does
// not make a name taken.
bool OutputNamer::taken(const fs::path& candidate) const {
    return taken_.count(canonicalForm(candidate)) != 0;
}

fs::path OutputNamer::path(const std::string& stem, const std::string& suffix) {
    const fs::path suffixPath(suffix);
    const std::string extension = suffixPath.extension().string();
    const std::string body = suffix.substr(0, suffix.size() - extension.size());
    fs::path candidate = folder_ / (stem + suffix);
    // With stem "x" and suffix "-palm.png" body is "-palm", and a taken x-palm.png leads to
    // x-palm-2.png, a form isOutputName also recognises.
    for (int n = 2; taken(candidate); ++n) {
        candidate = folder_ / (stem + body + "-" + std::to_string(n) + extension);
    }
    taken_.insert(canonicalForm(candidate));
    return candidate;
}

BatchOutputNames batchOutputNames(const fs::path& folder, const std::vector<fs::path>& inputs,
                                  const std::vector<fs::path>& bases,
                                  const std::vector<std::string>& suffixes,
                                  const std::vector<std::string>& stemSuffixes) {
    std::vector<fs::path> named;
    std::vector<fs::path> readable;
    for (const fs::path& input : inputs) {
        const bool standardInput = input == kStandardInput;
        // named stays parallel to inputs, as outputStems matches them to bases by index. readable
        // leaves out standard input, which has no path to protect.
        named.emplace_back(standardInput ? fs::path("stdin") : input);
        if (!standardInput) readable.push_back(input);
    }
    BatchOutputNames names;
    const std::vector<std::string> stems = outputStems(named, bases);
    OutputNamer namer(folder, readable);
    for (size_t i = 0; i < stems.size(); ++i) {
        // The suffix is joined before reserving, so that the whole stem is what is kept unique.
        // Stems beyond the end of stemSuffixes get none.
        const std::string stem = i < stemSuffixes.size() ? stems[i] + stemSuffixes[i] : stems[i];
        names.stems.push_back(namer.reserveStem(stem));
        std::vector<fs::path> paths;
        for (const std::string& suffix : suffixes) paths.push_back(namer.path(names.stems.back(), suffix));
        names.paths.push_back(std::move(paths));
    }
    return names;
}

}  // namespace talvik::cli
