#include "core/simd_level.h"

namespace talvik {

bool simdLevelAvailable(SimdLevel level) {
    switch (level) {
    case SimdLevel::Reference:
        return true;
    case SimdLevel::Sse2:
#if defined(TALVIK_X86_KERNELS)
        return true;
#else
        return false;
#endif
    case SimdLevel::Avx2:
#if defined(TALVIK_X86_KERNELS) && (defined(__GNUC__) || defined(__clang__))
    {
        // Asked once; the answer cannot change while the process runs.
        static const bool available = __builtin_cpu_supports("avx2") != 0;
        return available;
    }
#else
        return false;
#endif
    case SimdLevel::Avx512:
#if defined(TALVIK_X86_KERNELS) && (defined(__GNUC__) || defined(__clang__))
    {
        // F, BW and VL. The compiler's check also asks the operating system
        // whether it saves the opmask and the 512-bit registers on a switch:
        // a processor may have the instructions while the system leaves them
        // off.
        static const bool available = simdLevelAvailable(SimdLevel::Avx2) &&
                                      __builtin_cpu_supports("avx512f") != 0 &&
                                      __builtin_cpu_supports("avx512bw") != 0 &&
                                      __builtin_cpu_supports("avx512vl") != 0;
        return available;
    }
#else
        return false;
#endif
    }
    return false;
}

SimdLevel bestSimdLevel() {
    if (simdLevelAvailable(SimdLevel::Avx512)) {
        return SimdLevel::Avx512;
    }
    if (simdLevelAvailable(SimdLevel::Avx2)) {
        return SimdLevel::Avx2;
    }
    if (simdLevelAvailable(SimdLevel::Sse2)) {
        return SimdLevel::Sse2;
    }
    return SimdLevel::Reference;
}

const char* simdLevelName(SimdLevel level) {
    switch (level) {
    case SimdLevel::Reference:
        return "reference";
    case SimdLevel::Sse2:
        return "sse2";
    case SimdLevel::Avx2:
        return "avx2";
    case SimdLevel::Avx512:
        return "avx512";
    }
    return "unknown";
}

}  // namespace talvik
