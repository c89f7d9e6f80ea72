#pragma once

#include "core/simd_level.h"
#include "geometry/geometry_kernels.h"

namespace talvik {

// Fills the geometry kernels of a level: the reference kernels
// first, then the kernels of each level up to it over them.
void installGeometryKernels(GeometryKernels& kernels, SimdLevel level);

}  // namespace talvik
