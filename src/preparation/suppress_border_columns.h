#pragma once

#include "preparation/detection_workspace.h"

namespace talvik {

// Lightens the darkest dark column band within 125 columns of each border.
void suppressBorderColumns(DetectionWorkspace& workspace);

// The same stage summing column by column: the plain reference of
// suppressBorderColumns, which sums row by row with vector additions.
void suppressBorderColumnsPlain(DetectionWorkspace& workspace);

}  // namespace talvik
