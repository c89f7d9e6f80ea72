// From the Huffman-coded integers to wavelet coefficients: each coded
// subband, in order, through its quantisation bin.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imageio/wsq/wsq_subbands.h"
#include "imageio/wsq/wsq_tables.h"

namespace talvik::io::wsq {

// How many integers the blocks code: every sample of the 60 coded subbands
// whose bin is not 0.
size_t codedCoefficients(const Subbands& subbands, const Quantization& quantization);

// The most the blocks may hold: the encoder may also give a bin to the
// four subbands that are never coded, and a decoder of the format accepts
// their samples, then leaves them out.
size_t coefficientCapacity(const Subbands& subbands, const Quantization& quantization);

// Writes every subband into `plane` (width floats a row): the coded ones
// from the integers, the others as 0.
void dequantize(const int16_t* coefficients, const Subbands& subbands, const Quantization& quantization,
                float* plane, int width);

}  // namespace talvik::io::wsq
