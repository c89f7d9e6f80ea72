// Which vector instructions the kernels may use. The x86-64 kernels (SSE2,
// part of every x86-64 processor; AVX2, and AVX-512 F, BW and VL with the
// operating system saving the 512-bit registers, only when the processor
// reports them at run time) are built unless the build is portable
// (TALVIK_PORTABLE, which leaves TALVIK_X86_KERNELS undefined); other
// processors run the reference kernels. No level ever uses fused multiply-add: every product and
// sum is rounded on its own, as in the reference kernels, so all levels give
// the same bytes.
#pragma once

namespace talvik {

// In the order of the kernel table's filling: each level's kernels replace
// those of the levels before it.
enum class SimdLevel { Reference, Sse2, Avx2, Avx512 };

// True when this build and this processor can run the level.
bool simdLevelAvailable(SimdLevel level);

// The widest level available.
SimdLevel bestSimdLevel();

// The name of a level in test and benchmark output.
const char* simdLevelName(SimdLevel level);

}  // namespace talvik
