// The lanes of an SSE2 vector of 32-bit cells, for lane_loops.h.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <type_traits>

namespace talvik {
namespace {

struct Sse2Lanes {
    using Vector = __m128i;
    template <bool Signed>
    using Sum = std::conditional_t<Signed, int64_t, uint64_t>;
    static constexpr int kInts = 4;

    static Vector zero() { return _mm_setzero_si128(); }
    static Vector load(const int32_t* at) {
        // The unaligned load lets a loop start at any cell; an aligned one would need a 16-byte
        // boundary.
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    }
    static Vector fill32(int32_t value) { return _mm_set1_epi32(value); }
    static Vector signOf(Vector v) { return _mm_srai_epi32(v, 31); }
    // v supplies the low dword and high the upper one of each 64-bit lane: cells -5 and 7 with
    // high -1 and 0 become -5 and 7 in 64 bits. With zero as high, -5 becomes 4294967291, its
    // unsigned reading.
    static Vector lowHalfWith(Vector v, Vector high) { return _mm_unpacklo_epi32(v, high); }
    static Vector highHalfWith(Vector v, Vector high) { return _mm_unpackhi_epi32(v, high); }
    static Vector add64(Vector a, Vector b) { return _mm_add_epi64(a, b); }
    static Vector add32(Vector a, Vector b) { return _mm_add_epi32(a, b); }
    static Vector greater32(Vector a, Vector b) { return _mm_cmpgt_epi32(a, b); }
    template <bool Signed>
    static Sum<Signed> sum64(Vector v) {
        // The same 64 bits are read as signed or unsigned by the type of this array; the vector
        // addition before it is identical for both.
        alignas(16) Sum<Signed> lanes[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
        return lanes[0] + lanes[1];
    }
    static int32_t sum32(Vector v) {
        alignas(16) int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
        return lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }
};

}  // namespace
}  // namespace talvik
