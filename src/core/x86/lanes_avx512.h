// The lanes of an AVX-512 (F) vector of 32-bit cells, for lane_loops.h (the
// sums of the work raster; the count below a limit gained nothing on it).
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <type_traits>

namespace talvik {
namespace {

struct Avx512Lanes {
    using Vector = __m512i;
    template <bool Signed>
    using Sum = std::conditional_t<Signed, int64_t, uint64_t>;
    static constexpr int kInts = 16;

    static Vector zero() { return _mm512_setzero_si512(); }
    static Vector load(const int32_t* at) { return _mm512_loadu_si512(at); }
    static Vector fill32(int32_t value) { return _mm512_set1_epi32(value); }
    static Vector signOf(Vector v) { return _mm512_srai_epi32(v, 31); }
    static Vector lowHalfWith(Vector v, Vector high) { return _mm512_unpacklo_epi32(v, high); }
    static Vector highHalfWith(Vector v, Vector high) { return _mm512_unpackhi_epi32(v, high); }
    static Vector add64(Vector a, Vector b) { return _mm512_add_epi64(a, b); }
    static Vector add32(Vector a, Vector b) { return _mm512_add_epi32(a, b); }
    // -1 in the lanes where a > b, as the narrower levels' comparisons give.
    static Vector greater32(Vector a, Vector b) {
        return _mm512_maskz_mov_epi32(_mm512_cmpgt_epi32_mask(a, b), _mm512_set1_epi32(-1));
    }
    // Whole numbers: the order of the lanes' sum changes nothing.
    template <bool Signed>
    static Sum<Signed> sum64(Vector v) {
        return static_cast<Sum<Signed>>(_mm512_reduce_add_epi64(v));
    }
    static int32_t sum32(Vector v) { return _mm512_reduce_add_epi32(v); }
};

}  // namespace
}  // namespace talvik
