// The option table of each command, declared in the command's own file,
// here made on a target of its own: for the help text and the tests.
#pragma once

#include <string>

#include "commands/option_table.h"

namespace talvik::cli {

OptionTable segmentOptionTable();
OptionTable extractOptionTable();
OptionTable synthOptionTable();
OptionTable evaluateOptionTable();
OptionTable calibrateOptionTable();
OptionTable applyOptionTable();
OptionTable demoOptionTable();
OptionTable infoOptionTable();
OptionTable convertOptionTable();

// One of the above by the command's name; an empty table for no command.
OptionTable optionTableOf(const std::string& command);

}  // namespace talvik::cli
