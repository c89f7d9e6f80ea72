#pragma once

#include "preparation/detection_workspace.h"

namespace talvik {

// Keeps as bright exactly the bright pixels reachable from row 1 without
// moving toward row 0, plus the frame; everything else becomes dark.
void fillBackground(DetectionWorkspace& workspace);

}  // namespace talvik
