#pragma once

#include "core/detection_workspace.h"

namespace talvik {

// Dark runs shorter than 20 pixels in a row, then shorter than 5 rows in a
// column, become bright.
void removeShortDarkRuns(DetectionWorkspace& workspace);

// Marks with 2 the bright pixels next to each row edge that are darker than
// the local mean across the edge.
void refineRowEdges(DetectionWorkspace& workspace);

// The same two stages pixel by pixel: the plain references of
// removeShortDarkRuns (which cleans on bit masks) and refineRowEdges (which
// finds a row's runs from its byte changes).
void removeShortDarkRunsPlain(DetectionWorkspace& workspace);
void refineRowEdgesPlain(DetectionWorkspace& workspace);

}  // namespace talvik
