#include "imageio/wsq/wsq_dequantize.h"

namespace talvik::io::wsq {

namespace {

size_t samples(const Region& band) {
    return static_cast<size_t>(band.width) * static_cast<size_t>(band.height);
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

void dequantize(const int16_t* coefficients, const Subbands& subbands,
                const Quantization& quantization, float* plane, int width) {
    const float centre = quantization.binCenter;
    for (int b = 0; b < kCodedSubbands; ++b) {
        const float q = quantization.bin[b];
        if (q == 0.0f) continue;
        // Half the zero bin is added in double and the sum rounded to float
        // once, as the specification's formula reads in C.
        const double halfZero = static_cast<double>(quantization.zeroBin[b]) / 2.0;
        const Region& band = subbands.bands[b];
        for (int y = 0; y < band.height; ++y) {
            float* row = plane + static_cast<size_t>(band.y + y) * static_cast<size_t>(width) +
                         static_cast<size_t>(band.x);
            for (int x = 0; x < band.width; ++x) {
                const int16_t value = *coefficients++;
                if (value > 0)
                    row[x] = static_cast<float>(
                        static_cast<double>(q * (static_cast<float>(value) - centre)) + halfZero);
                else if (value < 0)
                    row[x] = static_cast<float>(
                        static_cast<double>(q * (static_cast<float>(value) + centre)) - halfZero);
            }
        }
    }
}

}  // namespace talvik::io::wsq
