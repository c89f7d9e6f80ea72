// Where a command writes its files: the output folder, names derived from
// the input names, and the rule that no output ever replaces an input.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace talvik::cli {

// Creates the folder and its parents. False with a message when that fails
// or the path is something other than a folder.
bool createOutputFolder(const std::filesystem::path& folder, std::string& error);

// True when the two paths name the same file, existing or not.
bool samePath(const std::filesystem::path& a, const std::filesystem::path& b);

// One file a run is to write, with what it is for the message of a clash
// ("the table", "the cut-out of in/r1.png").
struct PlannedOutput {
    std::filesystem::path path;
    std::string what;
    bool inFolder = true;  // named into the output folder (not --csv FILE)
};

// The check every file a run writes goes through before the run starts:
// none may be an input of the run, none may be another output of the run,
// and none named into the output folder may lie in a folder that leads out
// of it through a symbolic link (out/a -> /etc). False with the clash named. The files
// themselves are written atomically (a new file renamed over the name), so
// a symbolic link in an output's own name is replaced, never followed.
bool checkOutputs(const std::filesystem::path& outputFolder, const std::vector<std::filesystem::path>& inputs,
                  const std::vector<PlannedOutput>& outputs, std::string& clash);

// The same check one file at a time, for the commands that refuse a file
// and go on with the others (convert, apply) or write files they name as
// they go: admit() is false, with the clash named, for a file that is an
// input, a file admitted before, or a file in the output folder behind a
// link out of it; a file admitted is remembered. What the clash was, for
// a command that words it its own way.
enum class OutputClash { None, Input, Output, Link };
class OutputCheck {
public:
    OutputCheck(const std::filesystem::path& outputFolder, const std::vector<std::filesystem::path>& inputs);
    bool admit(const PlannedOutput& output, std::string& clash) {
        return admitting(output, clash) == OutputClash::None;
    }
    OutputClash admitting(const PlannedOutput& output, std::string& clash);

private:
    std::filesystem::path folder_;  // links resolved
    std::filesystem::path named_;   // as named, made absolute
    std::set<std::filesystem::path> inputs_;
    std::map<std::filesystem::path, PlannedOutput> admitted_;
};

// The name rule of a batch, shared with the Python package: each input's
// outputs are named after its path below the deepest folder that holds the
// bases of all inputs, without the extension. The base of an input is the
// folder it was found in when a folder was named, else its own folder. So
// `scans/*.png` gives flat names, `a/x.png b/x.png` gives a/x and b/x, and
// a folder argument keeps the structure below it.
std::vector<std::string> outputStems(const std::vector<std::filesystem::path>& inputs,
                                     const std::vector<std::filesystem::path>& bases);

// Reserves output names in one folder. Every name it hands out differs from
// each input and from every name handed out before, so that a batch never
// overwrites an input or one of its own results, also when two inputs
// share a stem (hand.png and hand.tif): the second gets "hand-2".
class OutputNamer {
public:
    OutputNamer(std::filesystem::path folder, const std::vector<std::filesystem::path>& inputs);

    // The stem made unique among the stems reserved so far.
    std::string reserveStem(const std::string& stem);
    // folder / (stem + suffix); when that would name an input, a counter is
    // put before the suffix's extension.
    std::filesystem::path path(const std::string& stem, const std::string& suffix);

private:
    bool taken(const std::filesystem::path& candidate) const;

    std::filesystem::path folder_;
    // Canonical forms of the inputs and of the names handed out.
    std::set<std::filesystem::path> taken_;
    std::set<std::string> stems_;
};

// The output names of a batch by the rule above, as segment and the Python
// package's Dask batches give them: for each input its stem and one path in
// folder per suffix ("-palm.png", ".json"). An input "-" (standard input)
// is named "stdin". bases may be empty: each input's own folder.
// stemSuffixes, when given, follow each input's stem before it is made
// unique: the records of one transaction ("-r3-p21") share its path.
struct BatchOutputNames {
    std::vector<std::string> stems;
    std::vector<std::vector<std::filesystem::path>> paths;  // [input][suffix]
};
BatchOutputNames batchOutputNames(const std::filesystem::path& folder,
                                  const std::vector<std::filesystem::path>& inputs,
                                  const std::vector<std::filesystem::path>& bases,
                                  const std::vector<std::string>& suffixes,
                                  const std::vector<std::string>& stemSuffixes = {});

}  // namespace talvik::cli
