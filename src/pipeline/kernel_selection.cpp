/*
 * Turns a requested instruction level into one that can run here and hands out that level's kernel
 * table. The tables are constant statics, so a reference stays valid after another level is
 * selected. The only shared state that changes is one atomic level.
 */
#include "pipeline/kernel_selection.h"

#include <atomic>

#include "geometry/install_kernels.h"
#include "preparation/install_kernels.h"
#include "tracing/install_kernels.h"

namespace talvik {
namespace {

SimdLevel availableAtMost(SimdLevel level) {
    // Stepping down by one needs consecutive enumerators with Reference lowest; Reference ends the
    // loop without an availability test.
    while (level != SimdLevel::Reference && !simdLevelAvailable(level)) {
        level = static_cast<SimdLevel>(static_cast<int>(level) - 1);
    }
    return level;
}

KernelTable filledTable(SimdLevel level) {
    KernelTable table{};
    table.level = level;
    installGeometryKernels(table, level);
    installPreparationKernels(table, level);
    installTracingKernels(table, level);
    return table;
}

std::atomic<SimdLevel>& selected() {
    static std::atomic<SimdLevel> level{bestSimdLevel()};
    return level;
}

}  // namespace

const KernelTable& kernelTable(SimdLevel level) {
    // Each filled once, on first use, by whichever thread gets there first.
    static const KernelTable reference = filledTable(SimdLevel::Reference);
    // A static inside a case is filled only when control reaches it, so levels nobody requests
    // cost nothing.
    switch (availableAtMost(level)) {
    case SimdLevel::Avx512: {
        static const KernelTable avx512 = filledTable(SimdLevel::Avx512);
        return avx512;
    }
    case SimdLevel::Avx2: {
        static const KernelTable avx2 = filledTable(SimdLevel::Avx2);
        return avx2;
    }
    case SimdLevel::Sse2: {
        static const KernelTable sse2 = filledTable(SimdLevel::Sse2);
        return sse2;
    }
    case SimdLevel::Reference:
        break;
    }
    return reference;
}

// Relaxed order suffices: the atomic publishes no other data, and the initialisation of the static
// tables synchronises itself.
SimdLevel selectedSimdLevel() { return selected().load(std::memory_order_relaxed); }

SimdLevel selectSimdLevel(SimdLevel level) {
    const SimdLevel inEffect = availableAtMost(level);
    selected().store(inEffect, std::memory_order_relaxed);
    return inEffect;
}

const KernelTable& selectedKernels() { return kernelTable(selectedSimdLevel()); }

}  // namespace talvik
