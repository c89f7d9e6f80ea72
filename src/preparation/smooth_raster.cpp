#include "preparation/smooth_raster.h"

#include <cstdint>
#include <cstring>

#include "core/simd_level.h"

#if TALVIK_HAVE_SSE2
#include <immintrin.h>
#endif

namespace talvik {

namespace {

// The two halves are truncated separately: 1,1,1 gives 0 and 255,255,255
// gives 254, unlike (p + 2q + s) >> 2. The outer sum is formed in 64 bits;
// the result then fits in 32 bits whatever the cells hold.
inline int32_t smoothThree(int32_t before, int32_t centre, int32_t after) {
    const int64_t outer = (static_cast<int64_t>(before) + after) >> 2;
    return static_cast<int32_t>(outer + (centre >> 1));
}

void rowPassPlain(const int32_t* in, uint8_t* out) {
    for (int x = 1; x < kRasterWidth - 1; ++x) {
        out[x] = static_cast<uint8_t>(smoothThree(in[x - 1], in[x], in[x + 1]) & 0xFF);
    }
}

void columnPassPlain(const uint8_t* above, const uint8_t* centre, const uint8_t* below,
                     int32_t* out) {
    for (int x = 0; x < kRasterWidth; ++x) {
        out[x] = smoothThree(above[x], centre[x], below[x]);
    }
}

#if TALVIK_HAVE_SSE2

// (p + s) >> 2 without a wider sum: with p = 4a + b and s = 4c + d (b and d
// in 0 ... 3) it is a + c + ((b + d) >> 2), exact for every 32-bit p and s.
inline __m128i smoothFour(__m128i before, __m128i centre, __m128i after) {
    const __m128i low = _mm_set1_epi32(3);
    const __m128i quarters = _mm_add_epi32(_mm_srai_epi32(before, 2), _mm_srai_epi32(after, 2));
    const __m128i carry = _mm_srli_epi32(
        _mm_add_epi32(_mm_and_si128(before, low), _mm_and_si128(after, low)), 2);
    return _mm_add_epi32(_mm_add_epi32(quarters, carry), _mm_srai_epi32(centre, 1));
}

// Columns 1 to 998: sixteen at a time from column 1, the last sixteen
// overlapping the ones before (the same values are written twice).
void rowPassSse2(const int32_t* in, uint8_t* out) {
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    auto sixteen = [&](int x) {
        __m128i bytes[4];
        for (int q = 0; q < 4; ++q) {
            const int c = x + 4 * q;
            const __m128i value = smoothFour(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + c - 1)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + c)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + c + 1)));
            bytes[q] = _mm_and_si128(value, lowByte);
        }
        // Values 0 ... 255 pass both packs unchanged.
        const __m128i words0 = _mm_packs_epi32(bytes[0], bytes[1]);
        const __m128i words1 = _mm_packs_epi32(bytes[2], bytes[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words0, words1));
    };
    for (int x = 1; x + 16 <= kRasterWidth - 1; x += 16) {
        sixteen(x);
    }
    sixteen(kRasterWidth - 1 - 16);
}

// Bytes in, so every sum fits in 16 bits; 1000 columns are 62 groups of
// sixteen and a last group overlapping the one before.
void columnPassSse2(const uint8_t* above, const uint8_t* centre, const uint8_t* below,
                    int32_t* out) {
    const __m128i zero = _mm_setzero_si128();
    auto sixteen = [&](int x) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + x));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x));
        for (int h = 0; h < 2; ++h) {
            const __m128i a16 = h == 0 ? _mm_unpacklo_epi8(a, zero) : _mm_unpackhi_epi8(a, zero);
            const __m128i b16 = h == 0 ? _mm_unpacklo_epi8(b, zero) : _mm_unpackhi_epi8(b, zero);
            const __m128i c16 = h == 0 ? _mm_unpacklo_epi8(c, zero) : _mm_unpackhi_epi8(c, zero);
            const __m128i value = _mm_add_epi16(_mm_srli_epi16(_mm_add_epi16(a16, c16), 2),
                                                _mm_srli_epi16(b16, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8 * h),
                             _mm_unpacklo_epi16(value, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8 * h + 4),
                             _mm_unpackhi_epi16(value, zero));
        }
    };
    for (int x = 0; x + 16 <= kRasterWidth; x += 16) {
        sixteen(x);
    }
    sixteen(kRasterWidth - 16);
}

#endif  // TALVIK_HAVE_SSE2

#if TALVIK_HAVE_SSE2

// One smoothing of three byte rows, ((p + s) >> 2) + (q >> 1), in bytes
// through the rounding-up average avg(u, v) = (u + v + 1) >> 1:
// (u + v) >> 1 is avg(u, v) - ((u ^ v) & 1), and (x >> 1) + (q >> 1) is
// avg(x, q) - ((x | q) & 1), so that with x = (p + s) >> 1 the result is
// exact and never leaves a byte.
inline __m128i smoothSixteen(__m128i before, __m128i centre, __m128i after) {
    const __m128i one = _mm_set1_epi8(1);
    const __m128i half = _mm_sub_epi8(_mm_avg_epu8(before, after),
                                      _mm_and_si128(_mm_xor_si128(before, after), one));
    return _mm_sub_epi8(_mm_avg_epu8(half, centre),
                        _mm_and_si128(_mm_or_si128(half, centre), one));
}

// The row pass of a smoothing whose input is bytes (every application after
// the first: the column pass leaves values of at most 254).
void rowPassBytes(const uint8_t* in, uint8_t* out) {
    auto sixteen = [&](int x) {
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + x),
            smoothSixteen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x - 1)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + 1))));
    };
    for (int x = 1; x + 16 <= kRasterWidth - 1; x += 16) {
        sixteen(x);
    }
    sixteen(kRasterWidth - 1 - 16);
    out[0] = out[1];
    out[kRasterWidth - 1] = out[kRasterWidth - 2];
}

void rowPassInts(const int32_t* in, uint8_t* out) {
    rowPassSse2(in, out);
    out[0] = out[1];
    out[kRasterWidth - 1] = out[kRasterWidth - 2];
}

void columnPassBytes(const uint8_t* above, const uint8_t* centre, const uint8_t* below,
                     uint8_t* out) {
    auto sixteen = [&](int x) {
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + x),
            smoothSixteen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + x)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x))));
    };
    for (int x = 0; x + 16 <= kRasterWidth; x += 16) {
        sixteen(x);
    }
    sixteen(kRasterWidth - 16);
}

// The passes of one application, as the fused sweep calls them.
struct Sse2Passes {
    static void rowFromInts(const int32_t* in, uint8_t* out) { rowPassInts(in, out); }
    static void rowFromBytes(const uint8_t* in, uint8_t* out) { rowPassBytes(in, out); }
    static void columnToBytes(const uint8_t* above, const uint8_t* centre, const uint8_t* below,
                              uint8_t* out) {
        columnPassBytes(above, centre, below, out);
    }
    static void columnToInts(const uint8_t* above, const uint8_t* centre, const uint8_t* below,
                             int32_t* out) {
        columnPassSse2(above, centre, below, out);
    }
};

#if TALVIK_HAVE_AVX2_DISPATCH

#define TALVIK_AVX2 __attribute__((target("avx2"), always_inline)) inline

// The thirty-two-byte forms of the passes above, the same operations on
// twice the lanes.
TALVIK_AVX2 __m256i smoothThirtyTwo(__m256i before, __m256i centre, __m256i after) {
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i half = _mm256_sub_epi8(_mm256_avg_epu8(before, after),
                                         _mm256_and_si256(_mm256_xor_si256(before, after), one));
    return _mm256_sub_epi8(_mm256_avg_epu8(half, centre),
                           _mm256_and_si256(_mm256_or_si256(half, centre), one));
}

TALVIK_AVX2 __m256i smoothEight(__m256i before, __m256i centre, __m256i after) {
    const __m256i low = _mm256_set1_epi32(3);
    const __m256i quarters =
        _mm256_add_epi32(_mm256_srai_epi32(before, 2), _mm256_srai_epi32(after, 2));
    const __m256i carry = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_and_si256(before, low), _mm256_and_si256(after, low)), 2);
    return _mm256_add_epi32(_mm256_add_epi32(quarters, carry), _mm256_srai_epi32(centre, 1));
}

TALVIK_AVX2 __m256i load32(const void* at) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

struct Avx2Passes {
    // Columns 1 to 998, thirty-two at a time, the last group overlapping the
    // one before.
    __attribute__((target("avx2"))) static void rowFromInts(const int32_t* in, uint8_t* out) {
        const __m256i lowByte = _mm256_set1_epi32(0xFF);
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        auto thirtyTwo = [&](int x) __attribute__((target("avx2"))) {
            __m256i bytes[4];
            for (int q = 0; q < 4; ++q) {
                const int c = x + 8 * q;
                bytes[q] = _mm256_and_si256(
                    smoothEight(load32(in + c - 1), load32(in + c), load32(in + c + 1)), lowByte);
            }
            // Values 0 ... 255 pass both packs unchanged; the packs work
            // within halves, the permutation puts the dwords back in order.
            const __m256i words0 = _mm256_packs_epi32(bytes[0], bytes[1]);
            const __m256i words1 = _mm256_packs_epi32(bytes[2], bytes[3]);
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(out + x),
                _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words0, words1), order));
        };
        for (int x = 1; x + 32 <= kRasterWidth - 1; x += 32) {
            thirtyTwo(x);
        }
        thirtyTwo(kRasterWidth - 1 - 32);
        out[0] = out[1];
        out[kRasterWidth - 1] = out[kRasterWidth - 2];
    }

    __attribute__((target("avx2"))) static void rowFromBytes(const uint8_t* in, uint8_t* out) {
        auto thirtyTwo = [&](int x) __attribute__((target("avx2"))) {
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(out + x),
                smoothThirtyTwo(load32(in + x - 1), load32(in + x), load32(in + x + 1)));
        };
        for (int x = 1; x + 32 <= kRasterWidth - 1; x += 32) {
            thirtyTwo(x);
        }
        thirtyTwo(kRasterWidth - 1 - 32);
        out[0] = out[1];
        out[kRasterWidth - 1] = out[kRasterWidth - 2];
    }

    __attribute__((target("avx2"))) static void columnToBytes(const uint8_t* above,
                                                              const uint8_t* centre,
                                                              const uint8_t* below,
                                                              uint8_t* out) {
        auto thirtyTwo = [&](int x) __attribute__((target("avx2"))) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                                smoothThirtyTwo(load32(above + x), load32(centre + x),
                                                load32(below + x)));
        };
        for (int x = 0; x + 32 <= kRasterWidth; x += 32) {
            thirtyTwo(x);
        }
        thirtyTwo(kRasterWidth - 32);
    }

    // Bytes in, so every sum fits in 16 bits.
    __attribute__((target("avx2"))) static void columnToInts(const uint8_t* above,
                                                             const uint8_t* centre,
                                                             const uint8_t* below,
                                                             int32_t* out) {
        auto sixteen = [&](int x) __attribute__((target("avx2"))) {
            const __m256i a = _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x)));
            const __m256i b = _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + x)));
            const __m256i c = _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x)));
            const __m256i value = _mm256_add_epi16(_mm256_srli_epi16(_mm256_add_epi16(a, c), 2),
                                                   _mm256_srli_epi16(b, 1));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                                _mm256_cvtepu16_epi32(_mm256_castsi256_si128(value)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 8),
                                _mm256_cvtepu16_epi32(_mm256_extracti128_si256(value, 1)));
        };
        for (int x = 0; x + 16 <= kRasterWidth; x += 16) {
            sixteen(x);
        }
        sixteen(kRasterWidth - 16);
    }
};

#undef TALVIK_AVX2

#endif  // TALVIK_HAVE_AVX2_DISPATCH

// Several smoothings in one sweep down the raster. Application k smooths
// row r along the row as soon as row r of application k - 1 is complete, and
// row r - 1 along the column once its row below exists, two rows behind
// application k - 1. Between applications the rows wait in small rings of
// bytes (every value after a column pass is at most 254); the last
// application writes its row passes into byteRaster and its column passes
// into intRaster, rows that the first application has already read.
constexpr int kMaxFused = 8;
constexpr int kAlongRing = 3;   // rows of one application's row pass
constexpr int kAcrossRing = 4;  // rows of one application's column pass

constexpr int kRingBytes = kMaxFused * (kAlongRing + kAcrossRing) * kRasterWidth;

template <typename Passes>
void smoothFused(DetectionWorkspace& workspace, int times, uint8_t* rings) {
    int32_t* ints = workspace.intRaster;
    uint8_t* bytes = workspace.byteRaster;
    const int last = times - 1;
    auto alongRow = [&](int k, int r) -> uint8_t* {
        return k == last ? bytes + r * kRasterWidth
                         : rings + (k * kAlongRing + r % kAlongRing) * kRasterWidth;
    };
    auto acrossRow = [&](int k, int r) -> uint8_t* {
        return rings +
               (kMaxFused * kAlongRing + k * kAcrossRing + r % kAcrossRing) * kRasterWidth;
    };
    auto finishAcross = [&](int k, int c) {
        // Rows 0 and 249 repeat their inner neighbours.
        const uint8_t* above = alongRow(k, c - 1);
        const uint8_t* centre = alongRow(k, c);
        const uint8_t* below = alongRow(k, c + 1);
        if (k == last) {
            int32_t* out = ints + c * kRasterWidth;
            Passes::columnToInts(above, centre, below, out);
            if (c == 1) {
                std::memcpy(ints, out, kRasterWidth * sizeof(int32_t));
            }
            if (c == kRasterHeight - 2) {
                std::memcpy(ints + (kRasterHeight - 1) * kRasterWidth, out,
                            kRasterWidth * sizeof(int32_t));
            }
            return;
        }
        uint8_t* out = acrossRow(k, c);
        Passes::columnToBytes(above, centre, below, out);
        if (c == 1) {
            std::memcpy(acrossRow(k, 0), out, kRasterWidth);
        }
        if (c == kRasterHeight - 2) {
            std::memcpy(acrossRow(k, kRasterHeight - 1), out, kRasterWidth);
        }
    };
    for (int tick = 0; tick < kRasterHeight + 2 * last + 1; ++tick) {
        for (int k = 0; k < times; ++k) {
            const int r = tick - 2 * k;
            if (r >= 0 && r < kRasterHeight) {
                if (k == 0) {
                    Passes::rowFromInts(ints + r * kRasterWidth, alongRow(k, r));
                } else {
                    Passes::rowFromBytes(acrossRow(k - 1, r), alongRow(k, r));
                }
            }
            const int c = r - 1;
            if (c >= 1 && c <= kRasterHeight - 2) {
                finishAcross(k, c);
            }
        }
    }
}

#endif  // TALVIK_HAVE_SSE2

template <bool Vector>
void smoothWith(DetectionWorkspace& workspace) {
    const int32_t* ints = workspace.intRaster;
    uint8_t* bytes = workspace.byteRaster;

    for (int r = 0; r < kRasterHeight; ++r) {
        const int32_t* in = ints + r * kRasterWidth;
        uint8_t* out = bytes + r * kRasterWidth;
#if TALVIK_HAVE_SSE2
        if (Vector) {
            rowPassSse2(in, out);
        } else {
            rowPassPlain(in, out);
        }
#else
        rowPassPlain(in, out);
#endif
        out[0] = out[1];
        out[kRasterWidth - 1] = out[kRasterWidth - 2];
    }

    // The column pass reads only byteRaster, so walking it row by row gives
    // the same result as column by column and stays in cache.
    int32_t* result = workspace.intRaster;
    for (int r = 1; r < kRasterHeight - 1; ++r) {
        const uint8_t* above = bytes + (r - 1) * kRasterWidth;
        const uint8_t* centre = bytes + r * kRasterWidth;
        const uint8_t* below = bytes + (r + 1) * kRasterWidth;
        int32_t* out = result + r * kRasterWidth;
#if TALVIK_HAVE_SSE2
        if (Vector) {
            columnPassSse2(above, centre, below, out);
        } else {
            columnPassPlain(above, centre, below, out);
        }
#else
        columnPassPlain(above, centre, below, out);
#endif
    }
    for (int x = 0; x < kRasterWidth; ++x) {
        result[x] = result[kRasterWidth + x];
        result[(kRasterHeight - 1) * kRasterWidth + x] =
            result[(kRasterHeight - 2) * kRasterWidth + x];
    }
}

}  // namespace

void smoothRaster(DetectionWorkspace& workspace) { smoothWith<true>(workspace); }

void smoothRasterPlain(DetectionWorkspace& workspace) { smoothWith<false>(workspace); }

void smoothRasterRepeatedWith(SimdLevel level, DetectionWorkspace& workspace, int times) {
    if (!simdLevelAvailable(level)) {
        level = SimdLevel::Plain;
    }
#if TALVIK_HAVE_SSE2
    if (times >= 2 && level != SimdLevel::Plain) {
        // The rings (56 kB) would crowd small thread stacks; they live in
        // the workspace's run grid, whose contents no stage reads before
        // the component tracing has written them.
        static_assert(kRingBytes <= sizeof(DetectionWorkspace::runGrid));
        uint8_t* rings = reinterpret_cast<uint8_t*>(workspace.runGrid);
        while (times > 0) {
            const int now = times < kMaxFused ? times : kMaxFused;
#if TALVIK_HAVE_AVX2_DISPATCH
            if (level == SimdLevel::Avx2) {
                smoothFused<Avx2Passes>(workspace, now, rings);
                times -= now;
                continue;
            }
#endif
            smoothFused<Sse2Passes>(workspace, now, rings);
            times -= now;
        }
        return;
    }
#endif
    for (int i = 0; i < times; ++i) {
        if (level == SimdLevel::Plain) {
            smoothRasterPlain(workspace);
        } else {
            smoothRaster(workspace);
        }
    }
}

void smoothRasterRepeated(DetectionWorkspace& workspace, int times) {
    smoothRasterRepeatedWith(bestSimdLevel(), workspace, times);
}

}  // namespace talvik
