// The commands of the talvik tool. Each takes the arguments after its name
// and returns the exit status: 0 success, 1 when something could not be
// done (an image not segmented, a file not written), 2 for a command line it
// cannot run.
#pragma once

#include <string>
#include <vector>

namespace talvik::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// The whole program: the arguments after its name.
int runTool(std::vector<std::string> arguments);

int runSegment(const std::vector<std::string>& arguments);
int runExtract(const std::vector<std::string>& arguments);
int runSynth(const std::vector<std::string>& arguments);
int runDemo(const std::vector<std::string>& arguments);
int runEvaluate(const std::vector<std::string>& arguments);
int runInfo(const std::vector<std::string>& arguments);
int runConvert(const std::vector<std::string>& arguments);
int runCalibrate(const std::vector<std::string>& arguments);
int runApply(const std::vector<std::string>& arguments);

// The usage text of one command, or of all of them for an empty name.
std::string usageText(const std::string& command);
bool isCommand(const std::string& name);
// Prints "talvik COMMAND: message" and, on a second line, where the usage
// is explained, to stderr; returns kExitUsage. An empty command is the
// program itself.
int usageError(const std::string& command, const std::string& message);

}  // namespace talvik::cli
