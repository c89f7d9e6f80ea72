// The kernel tables of the instruction levels, and the level the whole
// pipeline runs at.
#pragma once

#include "pipeline/kernel_table.h"

namespace talvik {

// The table of a level (a level this build or processor lacks gives the
// table of the best level below it), filled once on first use.
const KernelTable& kernelTable(SimdLevel level);

// The level every segmentation and extraction runs at: the best available
// unless a test, a benchmark or a host chose another. Choosing one while
// other threads segment is allowed; a call already running keeps the table
// it started with.
SimdLevel selectedSimdLevel();
// Chooses the level for every later call; returns the level in effect (the
// best available one not above it).
SimdLevel selectSimdLevel(SimdLevel level);

// kernelTable(selectedSimdLevel()).
const KernelTable& selectedKernels();

}  // namespace talvik
