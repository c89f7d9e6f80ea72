#pragma once

#include <cstdint>

#include "core/detection_workspace.h"

namespace talvik {

// Lightens the darkest dark column band within 125 columns of each border,
// summing row by row through the workspace's kernels.
void suppressBorderColumns(DetectionWorkspace& workspace);

// The same stage summing column by column: the reference of
// suppressBorderColumns.
void suppressBorderColumnsReference(DetectionWorkspace& workspace);

// The reference kernel and the SSE2 kernel, which AVX2 keeps
// (PreparationKernels::sumColumns).
void sumColumnsReference(const int32_t* raster, int firstColumn, int columns, int64_t* sums);
void sumColumnsSse2(const int32_t* raster, int firstColumn, int columns, int64_t* sums);

}  // namespace talvik
