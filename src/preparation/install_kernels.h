#pragma once

#include "core/simd_level.h"
#include "preparation/preparation_kernels.h"

namespace talvik {

// Fills the preparation kernels of a level: the reference kernels
// first, then the kernels of each level up to it over them.
void installPreparationKernels(PreparationKernels& kernels, SimdLevel level);

}  // namespace talvik
