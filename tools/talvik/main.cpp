// talvik: palm segmentation from the command line.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
    using namespace talvik::cli;
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (arguments.empty()) {
        std::fputs(usageText("").c_str(), stderr);
        return kExitUsage;
    }
    const std::string command = arguments.front();
    arguments.erase(arguments.begin());
    try {
        if (command == "-h" || command == "--help" || command == "help") {
            const std::string topic = arguments.empty() ? "" : arguments.front();
            std::fputs(usageText(topic).c_str(), stdout);
            return kExitOk;
        }
        if (command == "--version") {
            std::printf("talvik %s\n", TALVIK_VERSION);
            return kExitOk;
        }
        if (command == "segment") return runSegment(arguments);
        if (command == "extract") return runExtract(arguments);
        if (command == "synth") return runSynth(arguments);
        if (command == "demo") return runDemo(arguments);
        if (command == "evaluate") return runEvaluate(arguments);
        std::fprintf(stderr, "talvik: unknown command '%s'\n\n%s", command.c_str(),
                     usageText("").c_str());
        return kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "talvik %s: %s\n", command.c_str(), e.what());
        return kExitFailed;
    }
}
