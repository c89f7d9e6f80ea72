#pragma once

#include "core/kernel_table.h"

namespace talvik {

// Fills the table's preparation kernels for table.level: the reference kernels
// first, then the kernels of each level up to it over them.
void installPreparationKernels(KernelTable& table);

}  // namespace talvik
