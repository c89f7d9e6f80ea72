// Which vector instructions a stage may use. SSE2 is part of every x86-64
// processor and is used without asking; AVX2 only when the processor reports
// it at run time, in functions compiled for it alone. Other processors run the
// plain code. No level ever uses fused multiply-add: every product and sum is
// rounded on its own, as in the plain code, so all levels give the same bytes.
#pragma once

// TALVIK_NO_VECTOR_INSTRUCTIONS builds the portable code alone, as on other
// processors, also on x86-64 (for testing that build).
#if (defined(__x86_64__) || defined(_M_X64)) && !defined(TALVIK_NO_VECTOR_INSTRUCTIONS)
#define TALVIK_HAVE_SSE2 1
#else
#define TALVIK_HAVE_SSE2 0
#endif

#if TALVIK_HAVE_SSE2 && (defined(__GNUC__) || defined(__clang__))
#define TALVIK_HAVE_AVX2_DISPATCH 1
#else
#define TALVIK_HAVE_AVX2_DISPATCH 0
#endif

namespace talvik {

enum class SimdLevel { Plain, Sse2, Avx2 };

// True when this build and this processor can run the level.
inline bool simdLevelAvailable(SimdLevel level) {
    switch (level) {
    case SimdLevel::Plain:
        return true;
    case SimdLevel::Sse2:
        return TALVIK_HAVE_SSE2 != 0;
    case SimdLevel::Avx2:
#if TALVIK_HAVE_AVX2_DISPATCH
    {
        // Asked once; the answer cannot change while the process runs.
        static const bool available = __builtin_cpu_supports("avx2") != 0;
        return available;
    }
#else
        return false;
#endif
    }
    return false;
}

// The widest level available.
inline SimdLevel bestSimdLevel() {
    if (simdLevelAvailable(SimdLevel::Avx2)) {
        return SimdLevel::Avx2;
    }
    if (simdLevelAvailable(SimdLevel::Sse2)) {
        return SimdLevel::Sse2;
    }
    return SimdLevel::Plain;
}

}  // namespace talvik
