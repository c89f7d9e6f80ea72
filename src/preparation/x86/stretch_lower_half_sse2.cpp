/*
 * Instantiates the shared counting loop with the SSE2 lanes, adding no logic of its own.
 */
#include "core/x86/lane_loops.h"
#include "core/x86/lanes_sse2.h"
#include "preparation/stretch_lower_half_kernels.h"

namespace talvik {

int countBelowSse2(const int32_t* cells, int count, int32_t limit) {
    return countBelowOver<Sse2Lanes>(cells, count, limit);
}

}  // namespace talvik
