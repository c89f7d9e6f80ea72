// The heap allocations of a segmentation, by where they happen, and the hook
// through which the tests make one of them fail.
#pragma once

namespace talvik {

enum class AllocationSite {
    Context,         // the context record itself
    WorkRaster,      // the driver's work raster
    FingerRecord,    // one selected finger
    PhalanxSegment,  // one segment of a finger
    CutOut,          // the output block of one call
};

#if defined(TALVIK_FAULT_INJECTION)
// Test builds only: allocation failures on demand. Counting restarts with
// every call to injectAllocationFailure; the allocation with the given index
// (0 the next one) at the given site fails, once; a negative index fails
// nothing. The state is per thread.
void injectAllocationFailure(AllocationSite site, int index);
// Allocations attempted at the site since the last injectAllocationFailure.
int allocationAttempts(AllocationSite site);
// Counts one attempt at the site; true when it is the one to fail.
bool allocationFails(AllocationSite site);
#else
// The release library has no hook: every allocation is left to the heap.
inline bool allocationFails(AllocationSite) { return false; }
#endif

}  // namespace talvik
