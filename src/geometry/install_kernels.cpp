/*
 * Points the caller's table at the resample and cutRows loops that the scaling and the cut then
 * call.
 */
#include "geometry/install_kernels.h"

#include "geometry/cut_rotated_rectangle_kernels.h"
#include "geometry/scale_into_work_raster_kernels.h"

namespace talvik {

// Without TALVIK_X86_KERNELS nothing reads level, and both pointers stay on the reference loops.
void installGeometryKernels(GeometryKernels& kernels, [[maybe_unused]] SimdLevel level) {
    kernels.resample = resampleReference;
    kernels.cutRows = cutRowsReference;
#if defined(TALVIK_X86_KERNELS)
    // The checks must stay in ascending order, as the last assignment wins: Avx2 passes this one
    // and the next, ending with resampleAvx2 and cutRowsAvx2.
    if (level >= SimdLevel::Sse2) {
        kernels.resample = resampleSse2;
        kernels.cutRows = cutRowsSse2;
    }
    if (level >= SimdLevel::Avx2) {
        kernels.resample = resampleAvx2;
        kernels.cutRows = cutRowsAvx2;
    }
    if (level >= SimdLevel::Avx512) {
        kernels.cutRows = cutRowsAvx512;
        kernels.resample = resampleAvx512;
    }
#endif
}

}  // namespace talvik
