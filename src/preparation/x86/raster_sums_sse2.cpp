/*
 * Sums cells by running the shared lane loop over SSE2 lanes.
 */
#include "core/x86/lane_loops.h"
#include "core/x86/lanes_sse2.h"
#include "preparation/raster_sums.h"

namespace talvik {

int64_t sumCellsSse2(const int32_t* cells, int count) {
    return sumCellsOver<Sse2Lanes, true>(cells, count);
}

}  // namespace talvik
