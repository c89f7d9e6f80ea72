#pragma once

#include "core/kernel_table.h"

namespace talvik {

// Fills the table's geometry kernels for table.level: the reference kernels
// first, then the kernels of each level up to it over them.
void installGeometryKernels(KernelTable& table);

}  // namespace talvik
