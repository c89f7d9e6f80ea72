/*
 * Turns decoded integers back into wavelet coefficients, each written at its subband's place in a
 * shared plane. A bin of 0 marks a subband without integers: it is cleared and the input pointer
 * stays put. The counting functions apply the same test, so the input must hold at least
 * codedCoefficients integers for the same layout and quantization.
 */
#include "imageio/wsq/wsq_dequantize.h"

#include <algorithm>

namespace talvik::io::wsq {

namespace {

size_t samples(const Region& band) {
    return static_cast<size_t>(band.width) * static_cast<size_t>(band.height);
}

void clear(const Region& band, float* plane, int width) {
    // Only the band's own columns are zeroed, as the rest of each plane row may belong to other
    // subbands.
    for (int y = 0; y < band.height; ++y)
        std::fill_n(plane + static_cast<size_t>(band.y + y) * static_cast<size_t>(width) +
                        static_cast<size_t>(band.x),
                    static_cast<size_t>(band.width), 0.0f);
}

}  // namespace

size_t codedCoefficients(const Subbands& subbands, const Quantization& quantization) {
    size_t total = 0;
    for (int band = 0; band < kCodedSubbands; ++band)
        if (quantization.bin[band] != 0.0f) total += samples(subbands.bands[band]);
    return total;
}

size_t coefficientCapacity(const Subbands& subbands, const Quantization& quantization) {
    size_t total = codedCoefficients(subbands, quantization);
    for (int band = kCodedSubbands; band < kSubbands; ++band)
        if (quantization.bin[band] != 0.0f) total += samples(subbands.bands[band]);
    return total;
}

void dequantize(const int16_t* coefficients, const Subbands& subbands, const Quantization& quantization,
                float* plane, int width) {
    const float centre = quantization.binCenter;
    for (int b = kCodedSubbands; b < kSubbands; ++b) clear(subbands.bands[b], plane, width);
    for (int b = 0; b < kCodedSubbands; ++b) {
        const float q = quantization.bin[b];
        const Region& band = subbands.bands[b];
        if (q == 0.0f) {
            clear(band, plane, width);
            continue;
        }
        // Half the zero bin is added in double and the sum rounded to float
        // once, as the WSQ specification's formula reads in C.
        const double halfZero = static_cast<double>(quantization.zeroBin[b]) / 2.0;
        for (int y = 0; y < band.height; ++y) {
            float* row = plane + static_cast<size_t>(band.y + y) * static_cast<size_t>(width) +
                         static_cast<size_t>(band.x);
            for (int x = 0; x < band.width; ++x) {
                const int16_t value = coefficients[x];
                const float v = static_cast<float>(value);
                // The two signs mirror each other: with q = 2, centre 0.5 and a zero bin of 3, the
                // value 3 gives 2 * 2.5 + 1.5 = 6.5 and -3 gives -6.5.
                const float above = static_cast<float>(static_cast<double>(q * (v - centre)) + halfZero);
                const float below = static_cast<float>(static_cast<double>(q * (v + centre)) - halfZero);
                row[x] = value > 0 ? above : value < 0 ? below : 0.0f;
            }
            // The integers are packed without gaps, so the input moves on by the band's width
            // while output rows lie a plane width apart.
            coefficients += band.width;
        }
    }
}

}  // namespace talvik::io::wsq
