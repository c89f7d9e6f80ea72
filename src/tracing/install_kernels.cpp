/*
 * Points the tracing stages' kernel table at one implementation per operation, chosen by SIMD
 * level, so the stages call through the table without testing the level themselves.
 */
#include "tracing/install_kernels.h"

#include "tracing/binarize_with_growth.h"
#include "tracing/clean_runs.h"
#include "tracing/row_bits.h"
#include "tracing/trace_component.h"

namespace talvik {

void installTracingKernels(TracingKernels& kernels, [[maybe_unused]] SimdLevel level) {
    // These defaults also serve builds without TALVIK_X86_KERNELS, where level is never read.
    kernels.sumUnsignedCells = sumUnsignedCellsReference;
    kernels.writeSeeds = writeSeedsReference;
    kernels.growableBits = growableBitsReference;
    kernels.bitsEqualTo = bitsEqualToReference;
    kernels.bytesFromBits = bytesFromBitsReference;
    kernels.rowChangeBits = rowChangeBitsReference;
    kernels.findByte = findByteReference;
#if defined(TALVIK_X86_KERNELS)
    // The tests are cumulative and the last assignment to a slot wins, so the blocks must stay in
    // ascending order.
    if (level >= SimdLevel::Sse2) {
        kernels.sumUnsignedCells = sumUnsignedCellsSse2;
        kernels.writeSeeds = writeSeedsSse2;
        kernels.growableBits = growableBitsSse2;
        kernels.bitsEqualTo = bitsEqualToSse2;
        kernels.bytesFromBits = bytesFromBitsSse2;
        kernels.rowChangeBits = rowChangeBitsSse2;
        kernels.findByte = findByteSse2;
    }
    if (level >= SimdLevel::Avx2) {
        kernels.sumUnsignedCells = sumUnsignedCellsAvx2;
        kernels.writeSeeds = writeSeedsAvx2;
        kernels.growableBits = growableBitsAvx2;
    }
    // Slots not named here keep their earlier kernel: at Avx512, findByte stays SSE2 while
    // sumUnsignedCells, writeSeeds and growableBits stay AVX2.
    if (level >= SimdLevel::Avx512) {
        kernels.bitsEqualTo = bitsEqualToAvx512;
        kernels.bytesFromBits = bytesFromBitsAvx512;
        kernels.rowChangeBits = rowChangeBitsAvx512;
    }
#endif
}

}  // namespace talvik
