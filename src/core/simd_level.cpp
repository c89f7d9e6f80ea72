#include "core/simd_level.h"

#if defined(TALVIK_X86_KERNELS) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>

#include <cstdint>
#endif

namespace talvik {
namespace {

#if defined(TALVIK_X86_KERNELS) && (defined(__GNUC__) || defined(__clang__))
// AVX-512 F, BW and VL, and an operating system that saves the opmask and
// all 512-bit registers on a switch (XCR0 bits 1, 2 and 5 to 7): a processor
// may have the instructions while the system leaves them off.
bool avx512Usable() {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & (1u << 27)) == 0) {
        return false;  // no OSXSAVE: XGETBV is not there
    }
    uint32_t xcr0Low = 0;
    uint32_t xcr0High = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    if ((xcr0Low & 0xE6u) != 0xE6u) {
        return false;
    }
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    const unsigned f = 1u << 16;
    const unsigned bw = 1u << 30;
    const unsigned vl = 1u << 31;
    return (ebx & (f | bw | vl)) == (f | bw | vl);
}
#endif

}  // namespace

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
        static const bool available = avx512Usable() && simdLevelAvailable(SimdLevel::Avx2);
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
