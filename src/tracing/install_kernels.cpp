/*
 * Points the tracing entries of a kernel table at the fastest implementations its level allows.
 * The level must be set before the call, since the reference kernels go in first and are then
 * overwritten step by step.
 */
#include "tracing/install_kernels.h"

#include "tracing/binarize_with_growth.h"
#include "tracing/clean_runs.h"
#include "tracing/row_bits.h"
#include "tracing/trace_component.h"

namespace talvik {

void installTracingKernels(KernelTable& table) {
    table.sumUnsignedCells = sumUnsignedCellsReference;
    table.writeSeeds = writeSeedsReference;
    table.growableBits = growableBitsReference;
    table.bitsEqualTo = bitsEqualToReference;
    table.bytesFromBits = bytesFromBitsReference;
    table.rowChangeBits = rowChangeBitsReference;
    table.findByte = findByteReference;
#if defined(TALVIK_X86_KERNELS)
    if (table.level >= SimdLevel::Sse2) {
        table.sumUnsignedCells = sumUnsignedCellsSse2;
        table.writeSeeds = writeSeedsSse2;
        table.growableBits = growableBitsSse2;
        table.bitsEqualTo = bitsEqualToSse2;
        table.bytesFromBits = bytesFromBitsSse2;
        table.rowChangeBits = rowChangeBitsSse2;
        table.findByte = findByteSse2;
    }
    // An AVX2 table has passed through the SSE2 block too, so the entries not replaced here keep
    // their SSE2 kernels.
    if (table.level >= SimdLevel::Avx2) {
        table.sumUnsignedCells = sumUnsignedCellsAvx2;
        table.writeSeeds = writeSeedsAvx2;
        table.growableBits = growableBitsAvx2;
    }
#endif
}

}  // namespace talvik
