#pragma once

#include "core/simd_level.h"
#include "tracing/tracing_kernels.h"

namespace talvik {

// Fills the tracing kernels of a level: the reference kernels
// first, then the kernels of each level up to it over them.
void installTracingKernels(TracingKernels& kernels, SimdLevel level);

}  // namespace talvik
