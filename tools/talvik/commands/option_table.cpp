/*
 * Holds a command's options as one list and uses it both to read the command line and to print the
 * help. The declaring calls append an entry and return the table, so they chain. parse() walks the
 * arguments, lets find() name the entry and calls that entry's apply, which stores the value
 * wherever the declarer's closure points. help() walks the same list, so the order of declaration
 * is the order on screen. A bad argument travels as a UsageError up to readCommandLine(), which
 * turns it into an exit status.
 */
#include "commands/option_table.h"

#include <cstdio>

#include "commands/arguments.h"
#include "commands/commands.h"

namespace talvik::cli {

namespace {

// Counted in characters from the left edge, so a label of up to 24 characters still leaves a space
// before its help text.
constexpr size_t kHelpColumn = 25;
// The last column a wrapped word may reach; only a word longer than the 53 columns between the two
// limits overruns it.
constexpr size_t kHelpWidth = 78;

// "-j, --jobs" gives "-j" and "--jobs": the spaces before a name are dropped, those after it are
// kept. An empty string gives an empty list.
std::vector<std::string> splitNames(std::string_view names) {
    std::vector<std::string> list;
    size_t start = 0;
    while (start < names.size()) {
        size_t comma = names.find(',', start);
        // The last name has no comma behind it. Taking the end of the string instead moves start
        // past the end below, which stops the loop.
        if (comma == std::string_view::npos) comma = names.size();
        std::string_view name = names.substr(start, comma - start);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        list.emplace_back(name);
        start = comma + 1;
    }
    return list;
}

// Three words read "left, right or auto", two "left or right", and a single word stands alone.
std::string joinWords(const std::vector<std::string>& words) {
    std::string list;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i != 0) list += i + 1 == words.size() ? " or " : ", ";
        list += words[i];
    }
    return list;
}

// Appends text word by word, breaking lines before kHelpWidth; every line
// after the first starts at kHelpColumn.
void wrap(std::string& out, size_t column, const std::string& text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const size_t length = end - start;
        // The 1 is the space before the word: from column 70 a word of 7 letters ends at 78 and
        // stays, one of 8 moves to the next line. At kHelpColumn itself neither branch runs, so a
        // fresh line starts without a space and an overlong word cannot cause an endless run of
        // breaks.
        if (column > kHelpColumn && column + 1 + length > kHelpWidth) {
            out += "\n" + std::string(kHelpColumn, ' ');
            column = kHelpColumn;
        } else if (column > kHelpColumn) {
            out += ' ';
            ++column;
        }
        out.append(text, start, length);
        column += length;
        start = end + 1;
    }
}

}  // namespace

// The entry's value stays empty, and that is what marks a flag: find() then asks for no next
// argument. The wrapper drops the string it is given, so flags and options share one signature.
OptionTable& OptionTable::flag(std::string_view names, std::string help, std::function<void()> apply) {
    OptionEntry entry;
    entry.names = splitNames(names);
    entry.help = std::move(help);
    entry.apply = [apply = std::move(apply)](const std::string&) { apply(); };
    options_.push_back(std::move(entry));
    return *this;
}

OptionTable& OptionTable::option(std::string_view names, std::string value, std::string help,
                                 std::function<void(const std::string&)> apply, std::string defaultText) {
    OptionEntry entry;
    entry.names = splitNames(names);
    entry.value = std::move(value);
    entry.help = std::move(help);
    entry.defaultText = std::move(defaultText);
    entry.apply = std::move(apply);
    options_.push_back(std::move(entry));
    return *this;
}

OptionTable& OptionTable::choice(std::string_view names, std::string value, std::vector<std::string> words,
                                 std::string help, std::function<void(const std::string&)> apply,
                                 std::string defaultText) {
    // The last name declared, by custom the long one, is the one the error message uses. There
    // must be at least one name, since back() of an empty list is undefined.
    std::string first = splitNames(names).back();
    if (value.empty()) {
        for (const std::string& word : words) {
            if (!value.empty()) value += '|';
            value += word;
        }
    }
    // The closure takes its own copy of the words, because it outlives this call and the list
    // itself is moved into the entry below. The caller's apply therefore sees only one of the
    // listed words.
    auto checked = [first, words, apply = std::move(apply)](const std::string& given) {
        for (const std::string& word : words) {
            if (given == word) return apply(given);
        }
        throw UsageError(first + " takes " + joinWords(words) + ", not '" + given + "'");
    };
    option(names, std::move(value), std::move(help), std::move(checked), std::move(defaultText));
    // option() has just appended the entry, so the last one is the choice being declared.
    options_.back().words = std::move(words);
    return *this;
}

// A heading has no names, so find() passes over it and only help() uses it.
OptionTable& OptionTable::heading(std::string text) {
    OptionEntry entry;
    entry.help = std::move(text);
    entry.heading = true;
    options_.push_back(std::move(entry));
    return *this;
}

// Entries are tried in the order declared and the first match wins. value is filled only when it
// is attached to the argument; needsNext tells parse() to fetch it from the next one. The pointer
// leads into options_ and holds until an entry is added.
const OptionEntry* OptionTable::find(std::string_view argument, std::string& value, bool& needsNext) const {
    for (const OptionEntry& entry : options_) {
        for (const std::string& name : entry.names) {
            if (argument == name) {
                needsNext = !entry.value.empty();
                return &entry;
            }
            // A flag matches by its whole name only, so "--json=1" is not taken for "--json".
            if (entry.value.empty()) continue;
            const bool longName = name.size() > 2 && name.compare(0, 2, "--") == 0;
            // The length test asks for at least one character after the '=' and also keeps the
            // index below within the argument.
            if (longName && argument.size() > name.size() + 1 && argument.substr(0, name.size()) == name &&
                argument[name.size()] == '=') {
                value = argument.substr(name.size() + 1);
                needsNext = false;
                return &entry;
            }
            // "-j4": a one-letter option and its value in one argument.
            if (!longName && name.size() == 2 && argument.size() > 2 && argument.substr(0, 2) == name) {
                value = argument.substr(2);
                needsNext = false;
                return &entry;
            }
        }
    }
    return nullptr;
}

bool OptionTable::parse(const std::vector<std::string>& arguments,
                        const std::function<void(std::string)>& positional) const {
    bool onlyPositional = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" is one character long and so counts as positional, not as an option.
        const bool dashed = !onlyPositional && argument.size() > 1 && argument[0] == '-';
        if (dashed && argument == "--") {
            onlyPositional = true;
            continue;
        }
        // Help ends the reading at once: options before it have been applied already, an error
        // before it has been thrown, and what follows is not looked at.
        if (dashed && (argument == "-h" || argument == "--help")) return false;
        if (dashed) {
            std::string value;
            bool needsNext = false;
            const OptionEntry* entry = find(argument, value, needsNext);
            if (entry == nullptr) throw UsageError("unknown option " + argument);
            if (needsNext) {
                if (i + 1 >= arguments.size()) throw UsageError("option " + argument + " needs a value");
                // The next argument is taken whatever it looks like: "-o --json" gives -o the
                // value "--json". Advancing i keeps it from being read again as an option.
                value = arguments[++i];
            }
            entry->apply(value);
            continue;
        }
        if (!positional) throw UsageError("unexpected argument " + argument);
        positional(argument);
    }
    return true;
}

std::string OptionTable::help() const {
    std::string out;
    for (const OptionEntry& entry : options_) {
        if (entry.heading) {
            out += "  " + entry.help + "\n";
            continue;
        }
        std::string label = "    ";
        for (size_t n = 0; n < entry.names.size(); ++n) {
            if (n != 0) label += ", ";
            label += entry.names[n];
        }
        if (!entry.value.empty()) label += " " + entry.value;
        out += label;
        size_t column = label.size();
        // "    -j, --jobs N" is 16 characters and gets 9 spaces; a label of 25 or more has the
        // help start on a line of its own.
        if (column + 1 > kHelpColumn) {
            out += "\n" + std::string(kHelpColumn, ' ');
        } else {
            out += std::string(kHelpColumn - column, ' ');
        }
        column = kHelpColumn;
        std::string text = entry.help;
        // Added before the wrapping, so that the default breaks across lines like the rest of the
        // help.
        if (!entry.defaultText.empty()) text += " (default: " + entry.defaultText + ")";
        // The first word goes right after the label; wrap() adds the
        // spaces between words from there.
        const size_t firstSpace = text.find(' ');
        const std::string first = text.substr(0, firstSpace);
        out += first;
        column += first.size();
        if (firstSpace != std::string::npos) wrap(out, column, text.substr(firstSpace + 1));
        out += "\n";
    }
    return out;
}

std::optional<int> readCommandLine(const std::string& command, const OptionTable& table,
                                   const std::vector<std::string>& arguments,
                                   const std::function<void(std::string)>& positional,
                                   const std::function<void()>& check) {
    // The parse and the check share one try, so a UsageError from an option's apply, from
    // positional or from check() is reported alike. Other exceptions pass on to the caller.
    try {
        if (!table.parse(arguments, positional)) {
            std::fputs(usageText(command).c_str(), stdout);
            return kExitOk;
        }
        // Not reached when help was asked for, so a command shows its help even without the
        // arguments it requires.
        if (check) check();
    } catch (const UsageError& e) {
        return usageError(command, e.what());
    }
    return std::nullopt;
}

}  // namespace talvik::cli
