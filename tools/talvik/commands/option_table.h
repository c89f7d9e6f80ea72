// The options of a command, each declared once with its names, its value,
// its default and its help: the same declaration reads the command line,
// writes the option lines of the help and words the usage error.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvik::cli {

struct OptionEntry {
    std::vector<std::string> names;  // "-o", "--output"
    std::string value;               // "DIR"; empty for a flag
    std::string help;
    std::string defaultText;         // "(default: ...)" after the help
    std::vector<std::string> words;  // the values a choice takes
    std::function<void(const std::string&)> apply;  // a flag gets ""
    bool heading = false;                           // a line of its own
};

class OptionTable {
public:
    // names: "-q, --quiet". apply is called when the flag is given.
    OptionTable& flag(std::string_view names, std::string help, std::function<void()> apply);
    // An option with a value: "-o DIR", "-oDIR", "--output DIR" and
    // "--output=DIR". apply checks the value and throws UsageError.
    OptionTable& option(std::string_view names, std::string value, std::string help,
                        std::function<void(const std::string&)> apply, std::string defaultText = {});
    // One of a few words; any other is a usage error that lists them. An
    // empty value shows the words themselves: "--fingers closed|spread".
    OptionTable& choice(std::string_view names, std::string value, std::vector<std::string> words,
                        std::string help, std::function<void(const std::string&)> apply,
                        std::string defaultText = {});
    // A line between groups of options.
    OptionTable& heading(std::string text);

    // Reads the arguments in order; those that are no option go to
    // positional ("-" is one, and everything after "--"), or are a usage
    // error when it is empty. False when the help was asked for (-h,
    // --help); UsageError for an unknown option or a bad value.
    bool parse(const std::vector<std::string>& arguments,
               const std::function<void(std::string)>& positional) const;

    // The option lines of the help, wrapped to the terminal's 80 columns.
    std::string help() const;
    const std::vector<OptionEntry>& options() const { return options_; }

    // What the options write into, for a table made to show its help.
    void keep(std::shared_ptr<void> target) { kept_.push_back(std::move(target)); }

private:
    const OptionEntry* find(std::string_view argument, std::string& value, bool& needsNext) const;

    std::vector<OptionEntry> options_;
    std::vector<std::shared_ptr<void>> kept_;
};

// A command's table made on a target of its own, which the table keeps: for
// the help and the tests, apart from any run.
template <typename Target, typename Declare>
OptionTable tableOnOwnTarget(const Declare& declare) {
    auto target = std::make_shared<Target>();
    OptionTable table = declare(*target);
    table.keep(target);
    return table;
}

// Reads a command's arguments with its table, then check() for what no
// single option decides ("no image given"). The help printed (0) or a usage
// error reported (2) ends the command: its exit status; nullopt runs it.
std::optional<int> readCommandLine(const std::string& command, const OptionTable& table,
                                   const std::vector<std::string>& arguments,
                                   const std::function<void(std::string)>& positional,
                                   const std::function<void()>& check = {});

}  // namespace talvik::cli
