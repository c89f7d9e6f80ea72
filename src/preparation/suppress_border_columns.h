#pragma once

#include "preparation/detection_workspace.h"

namespace talvik {

// Lightens the darkest dark column band within 125 columns of each border.
void suppressBorderColumns(DetectionWorkspace& workspace);

}  // namespace talvik
