// talvik: palm segmentation from the command line.
#include <string>
#include <vector>

#include "commands/commands.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return talvik::cli::runTool(arguments);
}
