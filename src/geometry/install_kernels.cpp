/*
 * Points the table's resample and cutRows at kernels for table.level, which must be set before the
 * call. Without TALVIK_X86_KERNELS the level is not read.
 */
#include "geometry/install_kernels.h"

#include "geometry/cut_rotated_rectangle_kernels.h"
#include "geometry/scale_into_work_raster_kernels.h"

namespace talvik {

void installGeometryKernels(KernelTable& table) {
    table.resample = resampleReference;
    table.cutRows = cutRowsReference;
#if defined(TALVIK_X86_KERNELS)
    if (table.level >= SimdLevel::Sse2) {
        table.resample = resampleSse2;
        table.cutRows = cutRowsSse2;
    }
    if (table.level >= SimdLevel::Avx2) {
        table.resample = resampleAvx2;
        table.cutRows = cutRowsAvx2;
    }
#endif
}

}  // namespace talvik
