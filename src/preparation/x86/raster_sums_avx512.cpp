/*
 * Sums 32-bit cells into a 64-bit total through the shared loop with AVX-512 lanes.
 */
#include "core/x86/lane_loops.h"
#include "core/x86/lanes_avx512.h"
#include "preparation/raster_sums.h"

namespace talvik {

int64_t sumCellsAvx512(const int32_t* cells, int count) {
    return sumCellsOver<Avx512Lanes, true>(cells, count);
}

}  // namespace talvik
