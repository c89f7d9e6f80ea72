// The options of every command, three ways: what its help lists, what its
// parser takes, and what docs/cli.md names. The tool is run for real, so a
// command that parsed its arguments apart from its table would show here.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli_fixture.h"
#include "commands/arguments.h"
#include "commands/command_options.h"
#include "commands/segmentation_options.h"

namespace talvik::cli_test {
namespace {

const char* const kCommands[] = {"segment", "extract", "synth", "evaluate", "calibrate", "apply",
                                 "demo",    "info",    "convert"};

// The option names in a help text: "-o", "--output", "--hand" ...
std::set<std::string> optionsIn(const std::string& text) {
    static const std::regex name(R"((^|[\s\[,(|`])(--?[a-zA-Z][a-zA-Z0-9-]*))");
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it) {
        names.insert((*it)[2].str());
    }
    return names;
}

// The part of docs/cli.md about one command's options: from its heading to
// the next heading.
std::string docSection(const std::string& command) {
    std::ifstream in(TALVIK_CLI_DOC);
    std::stringstream text;
    text << in.rdbuf();
    const std::string doc = text.str();
    const std::string heading = "### `talvik " + command + "`";
    const size_t start = doc.find(heading);
    if (start == std::string::npos) return {};
    const size_t end = doc.find("\n#", start + heading.size());
    return doc.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

using Options = CliTest;

TEST_F(Options, EveryOptionInTheHelpIsAccepted) {
    for (const char* command : kCommands) {
        const RunResult help = run({"help", command});
        ASSERT_EQ(help.exitCode, 0);
        const std::set<std::string> names = optionsIn(help.out);
        EXPECT_GE(names.size(), 1u) << command;  // info has --json alone
        for (const std::string& name : names) {
            SCOPED_TRACE(std::string(command) + " " + name);
            if (name == "-h" || name == "--help") continue;
            // Alone, an option either needs its value or leaves the command
            // short of an input: a usage error, but never an unknown option.
            const RunResult alone = run({command, name});
            EXPECT_FALSE(contains(alone.err, "unknown option")) << alone.err;
        }
        // The check itself tells an option from none.
        const RunResult bogus = run({command, "--no-such-option"});
        EXPECT_EQ(bogus.exitCode, 2);
        EXPECT_TRUE(contains(bogus.err, "unknown option --no-such-option")) << bogus.err;
    }
}

TEST_F(Options, EveryAcceptedOptionIsInTheHelpAndTheDocs) {
    for (const char* command : kCommands) {
        const RunResult help = run({"help", command});
        const std::set<std::string> inHelp = optionsIn(help.out);
        const std::string doc = docSection(command);
        ASSERT_FALSE(doc.empty()) << "docs/cli.md has no section for " << command;
        const std::set<std::string> inDoc = optionsIn(doc);
        const cli::OptionTable table = cli::optionTableOf(command);
        for (const cli::OptionEntry& entry : table.options()) {
            for (const std::string& name : entry.names) {
                SCOPED_TRACE(std::string(command) + " " + name);
                EXPECT_TRUE(inHelp.count(name)) << "not in the help";
                EXPECT_TRUE(inDoc.count(name)) << "not in docs/cli.md";
            }
            // The words of a choice, too: the doc says what the values are.
            for (const std::string& word : entry.words) {
                EXPECT_TRUE(contains(doc, word)) << command << " " << entry.names.back() << " " << word;
            }
        }
    }
}

// The forms of one option the table reads, and the usage errors it words.
TEST_F(Options, ValuesInEveryFormAndTheErrorsNamed) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;  // empty: parsed
    };
    const Case cases[] = {
        {{"-j4"}, ""},
        {{"-j", "4"}, ""},
        {{"--jobs=4"}, ""},
        {{"--jobs", "4"}, ""},
        {{"--jobs=0"}, "-j takes a thread count from 1 to 64, not '0'"},
        {{"--hand", "both"}, "--hand takes left, right or auto, not 'both'"},
        {{"--hand", "truth"}, "--hand takes left, right or auto, not 'truth'"},
        {{"--polarity=up"}, "--polarity takes auto, as-given or inverted, not 'up'"},
        {{"--hand"}, "option --hand needs a value"},
        {{"--mirror=yes"}, "unknown option --mirror=yes"},
        {{"--", "--mirror"}, ""},
        {{"-"}, ""},
    };
    const cli::OptionTable table = cli::optionTableOf("segment");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        std::vector<std::string> positional;
        std::string error;
        try {
            EXPECT_TRUE(table.parse(c.arguments, [&](std::string p) { positional.push_back(p); }));
        } catch (const cli::UsageError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
    }
    std::vector<std::string> positional;
    EXPECT_TRUE(table.parse({"a.png", "--", "--mirror", "-"}, [&](std::string p) { positional.push_back(p); }));
    EXPECT_EQ(positional, (std::vector<std::string>{"a.png", "--mirror", "-"}));
    EXPECT_FALSE(table.parse({"a.png", "--help", "--bogus"}, [](std::string) {}));
    // Evaluate's --hand takes truth as well; segment's does not.
    EXPECT_NO_THROW(cli::optionTableOf("evaluate").parse({"--hand", "truth"}, [](std::string) {}));
}

TEST_F(Options, TheLastHandGivenWins) {
    struct Case {
        std::vector<std::string> arguments;
        bool fromTruth, given, automatic;
        DeclaredHand hand;
    };
    const Case cases[] = {
        {{"--hand", "truth", "--hand", "left"}, false, true, false, DeclaredHand::Left},
        {{"--hand", "left", "--hand", "truth"}, true, false, false, DeclaredHand::ByFingers},
        {{"--hand", "right", "--hand", "auto"}, false, false, true, DeclaredHand::ByFingers},
        {{"--hand", "auto", "--hand", "right"}, false, true, false, DeclaredHand::Right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1] + " then " + c.arguments[3]);
        cli::SegmentOptions options;
        int threads = 1;
        bool fromTruth = false;
        cli::OptionTable table;
        cli::addSegmentationOptions(table, options, threads, &fromTruth);
        table.parse(c.arguments, [](std::string) {});
        EXPECT_EQ(fromTruth, c.fromTruth);
        EXPECT_EQ(options.handGiven, c.given);
        EXPECT_EQ(options.handAuto, c.automatic);
        EXPECT_EQ(options.segmentation.hand, c.hand);
    }
}

}  // namespace
}  // namespace talvik::cli_test
