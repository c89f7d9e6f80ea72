#include "geometry/scale_into_work_raster.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#if TALVIK_HAVE_SSE2
#include <immintrin.h>
#endif

namespace talvik {
namespace {

// Region sizes and offsets are held in 16 bits.
constexpr int kMaxRegionSide = 32767;

struct Region {
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
};

// The clamped position of sampleBilinear along one axis: the pixel, its
// neighbour toward the end (itself on a raster one pixel long) and the
// fraction.
struct AxisSample {
    int first;
    int second;
    double fraction;
};

AxisSample axisSample(double position, int length) {
    // Written so that a NaN position also lands on the first pixel.
    if (!(position >= 0)) {
        position = 0;
    }
    if (position >= length - 1) {
        position = length - 1.00000001;
    }
    const int first = static_cast<int>(position);
    return AxisSample{first, first + 1 < length ? first + 1 : first, position - first};
}

// The sampling grid of resampleBilinear, writing rows `outStride` bytes apart
// so that the result can go straight into a larger target.
void resamplePlain(const uint8_t* region, int stride, int RW, int RH, uint8_t* out,
                   int outStride, int DW, int DH) {
    const double stepX = static_cast<double>(RW) / DW;
    const double stepY = static_cast<double>(RH) / DH;
    for (int i = 0; i < DH; ++i) {
        const double y = i * stepY;
        uint8_t* row = out + static_cast<size_t>(i) * outStride;
        for (int j = 0; j < DW; ++j) {
            const double x = j * stepX;
            row[j] = static_cast<uint8_t>(
                std::floor(sampleBilinear(region, stride, RW, RH, x, y)));
        }
    }
}

#if TALVIK_HAVE_SSE2

// The vector paths keep the positions of a block of output columns in
// tables, the same for every row, and evaluate sampleBilinear's sums in the
// same order. Every value lies in 0 ... 255 (each sum moves between two of
// the pixels), so floor is truncation.
constexpr int kColumnBlock = 512;

struct ColumnTables {
    int first[kColumnBlock];
    int second[kColumnBlock];
    alignas(32) double fraction[kColumnBlock];
};

void fillColumnTables(ColumnTables& tables, int firstColumn, int count, double stepX,
                      int RW) {
    for (int k = 0; k < count; ++k) {
        const AxisSample sample = axisSample((firstColumn + k) * stepX, RW);
        tables.first[k] = sample.first;
        tables.second[k] = sample.second;
        tables.fraction[k] = sample.fraction;
    }
}

void resampleSse2(const uint8_t* region, int stride, int RW, int RH, uint8_t* out,
                  int outStride, int DW, int DH) {
    const double stepX = static_cast<double>(RW) / DW;
    const double stepY = static_cast<double>(RH) / DH;
    ColumnTables tables;
    for (int j0 = 0; j0 < DW; j0 += kColumnBlock) {
        const int count = DW - j0 < kColumnBlock ? DW - j0 : kColumnBlock;
        fillColumnTables(tables, j0, count, stepX, RW);
        for (int i = 0; i < DH; ++i) {
            const AxisSample rowSample = axisSample(i * stepY, RH);
            const uint8_t* row0 = region + static_cast<size_t>(rowSample.first) * stride;
            const uint8_t* row1 = region + static_cast<size_t>(rowSample.second) * stride;
            const __m128d fy = _mm_set1_pd(rowSample.fraction);
            uint8_t* target = out + static_cast<size_t>(i) * outStride + j0;
            int k = 0;
            for (; k + 4 <= count; k += 4) {
                __m128i values[2];
                for (int h = 0; h < 2; ++h) {
                    const int a = k + 2 * h;
                    const __m128d p00 = _mm_set_pd(row0[tables.first[a + 1]], row0[tables.first[a]]);
                    const __m128d p10 =
                        _mm_set_pd(row0[tables.second[a + 1]], row0[tables.second[a]]);
                    const __m128d p01 = _mm_set_pd(row1[tables.first[a + 1]], row1[tables.first[a]]);
                    const __m128d p11 =
                        _mm_set_pd(row1[tables.second[a + 1]], row1[tables.second[a]]);
                    const __m128d left = _mm_add_pd(p00, _mm_mul_pd(fy, _mm_sub_pd(p01, p00)));
                    const __m128d right = _mm_add_pd(p10, _mm_mul_pd(fy, _mm_sub_pd(p11, p10)));
                    const __m128d fx = _mm_load_pd(tables.fraction + a);
                    const __m128d value =
                        _mm_add_pd(left, _mm_mul_pd(fx, _mm_sub_pd(right, left)));
                    values[h] = _mm_cvttpd_epi32(value);
                }
                const __m128i words = _mm_packs_epi32(_mm_unpacklo_epi64(values[0], values[1]),
                                                      _mm_setzero_si128());
                const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
                std::memcpy(target + k, &bytes, 4);
            }
            for (; k < count; ++k) {
                target[k] = static_cast<uint8_t>(std::floor(
                    sampleBilinear(region, stride, RW, RH, (j0 + k) * stepX, i * stepY)));
            }
        }
    }
}

#endif  // TALVIK_HAVE_SSE2

#if TALVIK_HAVE_AVX2_DISPATCH

// Eight output columns whose pixel pairs all lie within 16 bytes of a row
// read one 16-byte load per row and pick their pixels with byte shuffles;
// the shuffle controls are the same for every row.
struct WindowGroup {
    int base;         // first column of the 16 bytes, or -1: read pixel by pixel
    __m128i first;    // bytes of the first pixels, one per 32-bit lane (low 4 lanes)
    __m128i firstHi;  // the same for the upper 4 lanes
    __m128i second;
    __m128i secondHi;
};

__attribute__((target("avx2"))) void resampleAvx2(const uint8_t* region, int stride,
                                                  int RW, int RH, uint8_t* out,
                                                  int outStride, int DW, int DH) {
    const double stepX = static_cast<double>(RW) / DW;
    const double stepY = static_cast<double>(RH) / DH;
    ColumnTables tables;
    WindowGroup groups[kColumnBlock / 8];
    for (int j0 = 0; j0 < DW; j0 += kColumnBlock) {
        const int count = DW - j0 < kColumnBlock ? DW - j0 : kColumnBlock;
        fillColumnTables(tables, j0, count, stepX, RW);
        const int groupCount = count / 8;
        for (int g = 0; g < groupCount; ++g) {
            WindowGroup& group = groups[g];
            const int base = tables.first[8 * g];
            group.base = -1;
            bool fits = base + 16 <= RW;
            alignas(16) uint8_t controls[4][16];
            std::memset(controls, 0x80, sizeof controls);
            for (int l = 0; l < 8 && fits; ++l) {
                const int a = tables.first[8 * g + l] - base;
                const int b = tables.second[8 * g + l] - base;
                fits = a >= 0 && a < 16 && b >= 0 && b < 16;
                controls[l / 4][4 * (l % 4)] = static_cast<uint8_t>(a);
                controls[2 + l / 4][4 * (l % 4)] = static_cast<uint8_t>(b);
            }
            if (fits) {
                group.base = base;
                group.first = _mm_load_si128(reinterpret_cast<const __m128i*>(controls[0]));
                group.firstHi = _mm_load_si128(reinterpret_cast<const __m128i*>(controls[1]));
                group.second = _mm_load_si128(reinterpret_cast<const __m128i*>(controls[2]));
                group.secondHi = _mm_load_si128(reinterpret_cast<const __m128i*>(controls[3]));
            }
        }
        for (int i = 0; i < DH; ++i) {
            const AxisSample rowSample = axisSample(i * stepY, RH);
            const uint8_t* row0 = region + static_cast<size_t>(rowSample.first) * stride;
            const uint8_t* row1 = region + static_cast<size_t>(rowSample.second) * stride;
            const __m256d fy = _mm256_set1_pd(rowSample.fraction);
            uint8_t* target = out + static_cast<size_t>(i) * outStride + j0;
            for (int g = 0; g < groupCount; ++g) {
                const WindowGroup& group = groups[g];
                const int k = 8 * g;
                __m128i p00[2];
                __m128i p10[2];
                __m128i p01[2];
                __m128i p11[2];
                if (group.base >= 0) {
                    const __m128i upper =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + group.base));
                    const __m128i lower =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + group.base));
                    p00[0] = _mm_shuffle_epi8(upper, group.first);
                    p00[1] = _mm_shuffle_epi8(upper, group.firstHi);
                    p10[0] = _mm_shuffle_epi8(upper, group.second);
                    p10[1] = _mm_shuffle_epi8(upper, group.secondHi);
                    p01[0] = _mm_shuffle_epi8(lower, group.first);
                    p01[1] = _mm_shuffle_epi8(lower, group.firstHi);
                    p11[0] = _mm_shuffle_epi8(lower, group.second);
                    p11[1] = _mm_shuffle_epi8(lower, group.secondHi);
                } else {
                    for (int h = 0; h < 2; ++h) {
                        const int* first = tables.first + k + 4 * h;
                        const int* second = tables.second + k + 4 * h;
                        p00[h] = _mm_setr_epi32(row0[first[0]], row0[first[1]], row0[first[2]],
                                                row0[first[3]]);
                        p10[h] = _mm_setr_epi32(row0[second[0]], row0[second[1]],
                                                row0[second[2]], row0[second[3]]);
                        p01[h] = _mm_setr_epi32(row1[first[0]], row1[first[1]], row1[first[2]],
                                                row1[first[3]]);
                        p11[h] = _mm_setr_epi32(row1[second[0]], row1[second[1]],
                                                row1[second[2]], row1[second[3]]);
                    }
                }
                __m128i values[2];
                for (int h = 0; h < 2; ++h) {
                    const __m256d a00 = _mm256_cvtepi32_pd(p00[h]);
                    const __m256d a10 = _mm256_cvtepi32_pd(p10[h]);
                    const __m256d a01 = _mm256_cvtepi32_pd(p01[h]);
                    const __m256d a11 = _mm256_cvtepi32_pd(p11[h]);
                    const __m256d left =
                        _mm256_add_pd(a00, _mm256_mul_pd(fy, _mm256_sub_pd(a01, a00)));
                    const __m256d right =
                        _mm256_add_pd(a10, _mm256_mul_pd(fy, _mm256_sub_pd(a11, a10)));
                    const __m256d fx = _mm256_load_pd(tables.fraction + k + 4 * h);
                    const __m256d value =
                        _mm256_add_pd(left, _mm256_mul_pd(fx, _mm256_sub_pd(right, left)));
                    values[h] = _mm256_cvttpd_epi32(value);
                }
                const __m128i words = _mm_packs_epi32(values[0], values[1]);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(target + k),
                                 _mm_packus_epi16(words, words));
            }
            for (int k = 8 * groupCount; k < count; ++k) {
                target[k] = static_cast<uint8_t>(std::floor(
                    sampleBilinear(region, stride, RW, RH, (j0 + k) * stepX, i * stepY)));
            }
        }
    }
}

#endif  // TALVIK_HAVE_AVX2_DISPATCH

void resampleInto(SimdLevel level, const uint8_t* region, int stride, int RW, int RH,
                  uint8_t* out, int outStride, int DW, int DH) {
    if (region == nullptr || out == nullptr || DW <= 0 || DH <= 0 || RW <= 0 || RH <= 0) {
        // sampleBilinear gives 0 for an empty raster.
        if (out != nullptr) {
            for (int i = 0; i < DH; ++i) {
                std::memset(out + static_cast<size_t>(i) * outStride, 0,
                            static_cast<size_t>(DW > 0 ? DW : 0));
            }
        }
        return;
    }
    if (!simdLevelAvailable(level)) {
        level = SimdLevel::Plain;
    }
    switch (level) {
#if TALVIK_HAVE_AVX2_DISPATCH
    case SimdLevel::Avx2:
        resampleAvx2(region, stride, RW, RH, out, outStride, DW, DH);
        return;
#endif
#if TALVIK_HAVE_SSE2
    case SimdLevel::Sse2:
        resampleSse2(region, stride, RW, RH, out, outStride, DW, DH);
        return;
#endif
    default:
        resamplePlain(region, stride, RW, RH, out, outStride, DW, DH);
        return;
    }
}

// One axis of the fit: the source extent and offset, and the target extent
// and offset. False when a size does not fit the 16-bit region fields.
bool fitAxis(int source, int target, int16_t& sourceOffset, int16_t& sourceSize,
             int16_t& targetOffset, int16_t& targetSize) {
    const float scale =
        static_cast<float>(source / static_cast<double>(static_cast<float>(target)));
    int size = static_cast<int>(static_cast<double>(static_cast<float>(target)) *
                                static_cast<double>(scale));
    int offset = (source - size) / 2;
    if (size > source) {
        size = source;
        offset = 0;
    }
    int fitted = static_cast<int>(size / static_cast<double>(scale));
    int fittedOffset = (target - fitted) / 2;
    if (fittedOffset < 0) {
        fittedOffset = 0;
    }
    if (fitted > kMaxRegionSide) {
        return false;
    }
    sourceOffset = static_cast<int16_t>(offset);
    sourceSize = static_cast<int16_t>(size);
    targetOffset = static_cast<int16_t>(fittedOffset);
    targetSize = static_cast<int16_t>(fitted);
    return true;
}

}  // namespace

bool scaleIntoWorkRasterWith(SimdLevel level, const uint8_t* image, int W, int H,
                             uint8_t* target, int TW, int TH) {
    if (image == nullptr || target == nullptr || W <= 0 || H <= 0 || TW <= 0 ||
        TH <= 0) {
        return false;
    }
    // Wider sizes do not fit the 16-bit region fields.
    if (W > kMaxRegionSide || H > kMaxRegionSide || TW > kMaxRegionSide ||
        TH > kMaxRegionSide) {
        return false;
    }

    Region source{};
    Region fitted{};
    if (!fitAxis(W, TW, source.x, source.width, fitted.x, fitted.width) ||
        !fitAxis(H, TH, source.y, source.height, fitted.y, fitted.height)) {
        return false;
    }
    if (source.x < 0 || source.x + source.width > W || source.y < 0 ||
        source.y + source.height > H || fitted.x + fitted.width > TW ||
        fitted.y + fitted.height > TH) {
        return false;
    }

    // The margins around the fitted region stay 0; the region is sampled
    // straight from the input, row by row at the input's own stride.
    std::memset(target, 0, static_cast<size_t>(TW) * static_cast<size_t>(TH));
    const uint8_t* origin =
        image + static_cast<size_t>(source.y) * static_cast<size_t>(W) + source.x;
    uint8_t* destination =
        target + static_cast<size_t>(fitted.y) * static_cast<size_t>(TW) + fitted.x;
    resampleInto(level, origin, W, source.width, source.height, destination, TW,
                 fitted.width, fitted.height);
    return true;
}

bool scaleIntoWorkRaster(const uint8_t* image, int W, int H, uint8_t* target,
                         int TW, int TH) {
    return scaleIntoWorkRasterWith(bestSimdLevel(), image, W, H, target, TW, TH);
}

void resampleBilinear(const uint8_t* region, int stride, int RW, int RH,
                      uint8_t* out, int DW, int DH) {
    resampleInto(bestSimdLevel(), region, stride, RW, RH, out, DW, DW, DH);
}

double sampleBilinear(const uint8_t* raster, int stride, int RW, int RH,
                      double x, double y) {
    if (raster == nullptr || RW <= 0 || RH <= 0) {
        return 0;
    }
    // On a raster one pixel wide (high) the clamp leaves x (y) just below 0,
    // so the next column (row) would lie outside: the pixel's own is used.
    const AxisSample column = axisSample(x, RW);
    const AxisSample line = axisSample(y, RH);
    const int ix = column.first;
    const int ix1 = column.second;
    const int iy = line.first;
    const int iy1 = line.second;
    const double fx = column.fraction;
    const double fy = line.fraction;
    const uint8_t* row0 = raster + static_cast<size_t>(iy) * static_cast<size_t>(stride);
    const uint8_t* row1 = raster + static_cast<size_t>(iy1) * static_cast<size_t>(stride);
    const double p00 = row0[ix];
    const double p10 = row0[ix1];
    const double p01 = row1[ix];
    const double p11 = row1[ix1];
    const double left = p00 + fy * (p01 - p00);
    const double right = p10 + fy * (p11 - p10);
    return left + fx * (right - left);
}

}  // namespace talvik
