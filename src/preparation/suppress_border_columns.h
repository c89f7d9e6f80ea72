#pragma once

#include "core/detection_workspace.h"
#include "core/simd_level.h"

namespace talvik {

// Lightens the darkest dark column band within 125 columns of each border.
void suppressBorderColumns(DetectionWorkspace& workspace);

// The same stage summing column by column: the plain reference of
// suppressBorderColumns, which sums row by row with vector additions.
void suppressBorderColumnsPlain(DetectionWorkspace& workspace);

// The same stage through the given instruction level (Plain is the plain
// reference).
void suppressBorderColumnsWith(SimdLevel level, DetectionWorkspace& workspace);

}  // namespace talvik
