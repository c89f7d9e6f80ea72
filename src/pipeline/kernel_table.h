// The kernel table of one instruction level: the tables of the layers that
// have kernels, filled once per level (the reference kernels first, then the
// kernels of each level up to it over them, by each folder's
// install_kernels.cpp). A KernelTable stands for any of its layers' tables,
// so a stage or a test is handed the whole table and reads its own part.
#pragma once

#include "core/detection_workspace.h"
#include "core/simd_level.h"
#include "geometry/geometry_kernels.h"
#include "preparation/preparation_kernels.h"
#include "tracing/tracing_kernels.h"

namespace talvik {

struct KernelTable : GeometryKernels, PreparationKernels, TracingKernels {
    SimdLevel level;
};

// Points the workspace's detection stages at the table's kernels.
inline void useKernels(DetectionWorkspace& workspace, const KernelTable& table) {
    workspace.preparationKernels = &table;
    workspace.tracingKernels = &table;
}

}  // namespace talvik
