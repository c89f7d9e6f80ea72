// The lanes of an AVX2 vector of 32-bit cells, for lane_loops.h.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <type_traits>

namespace talvik {
namespace {

struct Avx2Lanes {
    using Vector = __m256i;
    template <bool Signed>
    using Sum = std::conditional_t<Signed, int64_t, uint64_t>;
    static constexpr int kInts = 8;

    static Vector zero() { return _mm256_setzero_si256(); }
    static Vector load(const int32_t* at) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }
    static Vector fill32(int32_t value) { return _mm256_set1_epi32(value); }
    // The arithmetic shift fills the lane with its sign bit, which is the upper dword of the
    // sign-extended cell: -5 gives -1, 5 gives 0.
    static Vector signOf(Vector v) { return _mm256_srai_epi32(v, 31); }
    // The unpack works within each 128-bit half, so this widens lanes 0, 1, 4 and 5 and
    // highHalfWith lanes 2, 3, 6 and 7. Together they take each cell once, and a sum does not
    // depend on the order.
    static Vector lowHalfWith(Vector v, Vector high) { return _mm256_unpacklo_epi32(v, high); }
    static Vector highHalfWith(Vector v, Vector high) { return _mm256_unpackhi_epi32(v, high); }
    static Vector add64(Vector a, Vector b) { return _mm256_add_epi64(a, b); }
    static Vector add32(Vector a, Vector b) { return _mm256_add_epi32(a, b); }
    // A signed comparison: -1 where a is greater, 0 elsewhere, which is why countBelowOver negates
    // its total.
    static Vector greater32(Vector a, Vector b) { return _mm256_cmpgt_epi32(a, b); }
    template <bool Signed>
    static Sum<Signed> sum64(Vector v) {
        // The aligned store below needs a 32-byte boundary.
        alignas(32) Sum<Signed> lanes[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
        return lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }
    static int32_t sum32(Vector v) {
        alignas(32) int32_t lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
        int32_t sum = 0;
        for (const int32_t lane : lanes) {
            sum += lane;
        }
        return sum;
    }
};

}  // namespace
}  // namespace talvik
