/*
 * Sums cells by running the shared lane loop over AVX2 lanes.
 */
#include "core/x86/lane_loops.h"
#include "core/x86/lanes_avx2.h"
#include "preparation/raster_sums.h"

namespace talvik {

int64_t sumCellsAvx2(const int32_t* cells, int count) {
    return sumCellsOver<Avx2Lanes, true>(cells, count);
}

}  // namespace talvik
