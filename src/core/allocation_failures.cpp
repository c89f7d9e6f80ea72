/*
 * Counts allocation attempts per site and thread and picks the one to fail; without
 * TALVIK_FAULT_INJECTION it compiles to nothing.
 */
#include "core/allocation_failures.h"

namespace talvik {

#if defined(TALVIK_FAULT_INJECTION)
namespace {

// CutOut must stay the last enumerator, or attempts becomes too short.
constexpr int kSiteCount = static_cast<int>(AllocationSite::CutOut) + 1;

struct InjectedFailure {
    AllocationSite site = AllocationSite::Context;
    int index = -1;
    int attempts[kSiteCount] = {};
};

thread_local InjectedFailure injected;

}  // namespace

void injectAllocationFailure(AllocationSite site, int index) {
    injected = InjectedFailure{};
    injected.site = site;
    injected.index = index;
}

int allocationAttempts(AllocationSite site) {
    return injected.attempts[static_cast<int>(site)];
}

bool allocationFails(AllocationSite site) {
    // The count is taken before it advances, so index 2 fails the third attempt.
    const int attempt = injected.attempts[static_cast<int>(site)]++;
    return site == injected.site && attempt == injected.index;
}
#endif

}  // namespace talvik
