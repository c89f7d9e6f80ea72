#pragma once

#include "core/detection_workspace.h"

namespace talvik {

// Keeps as bright exactly the bright pixels reachable from row 1 without
// moving toward row 0, plus the frame; everything else becomes dark.
void fillBackground(DetectionWorkspace& workspace);

// The same flood through its span queue, span by span: the reference
// of fillBackground, which floods a row at a time on bit masks.
void fillBackgroundReference(DetectionWorkspace& workspace);

}  // namespace talvik
