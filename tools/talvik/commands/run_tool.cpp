// The command dispatch of the talvik program, apart from main() so that the
// Python package can run the same commands in its own process.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "commands/commands.h"

namespace talvik::cli {

// Expects the arguments without the program's name, the command first. The outcome comes back as
// an exit status.
int runTool(std::vector<std::string> arguments) {
    // Without a command the usage goes to stderr with the usage status; help that was asked for
    // goes to stdout with status 0.
    if (arguments.empty()) {
        std::fputs(usageText("").c_str(), stderr);
        return kExitUsage;
    }
    const std::string command = arguments.front();
    // The run functions get only what follows the command's name.
    arguments.erase(arguments.begin());
    try {
        if (command == "-h" || command == "--help" || command == "help") {
            const std::string topic = arguments.empty() ? "" : arguments.front();
            // Checked here because usageText() answers an unknown name with the general text
            // instead of an error.
            if (!topic.empty() && !isCommand(topic)) {
                return usageError("", "no command '" + topic + "'");
            }
            std::fputs(usageText(topic).c_str(), stdout);
            return kExitOk;
        }
        if (command == "--version" || command == "-V") {
            std::printf("talvik %s\n", TALVIK_VERSION);
            return kExitOk;
        }
        // A command added here also needs its place in isCommand(), optionTableOf() and
        // commandText().
        if (command == "segment") return runSegment(arguments);
        if (command == "extract") return runExtract(arguments);
        if (command == "synth") return runSynth(arguments);
        if (command == "demo") return runDemo(arguments);
        if (command == "evaluate") return runEvaluate(arguments);
        if (command == "info") return runInfo(arguments);
        if (command == "convert") return runConvert(arguments);
        if (command == "calibrate") return runCalibrate(arguments);
        if (command == "apply") return runApply(arguments);
        return usageError("", "unknown command '" + command + "'");
    } catch (const std::exception& e) {
        // An exception that leaves a command ends here as one line on stderr and the failure
        // status.
        std::fprintf(stderr, "talvik %s: %s\n", command.c_str(), e.what());
        return kExitFailed;
    }
}

}  // namespace talvik::cli
