// Stretching the whole input into the fixed-size work raster.
#pragma once

#include <cstdint>

#include "geometry/geometry_kernels.h"

namespace talvik {

// Fits the input (W x H) into the TW x TH target by bilinear sampling with
// single-precision scale factors, through the table's resample kernel.
// False, with nothing written, for a null pointer or a size that is not
// positive or exceeds 32767 (region sizes and offsets are 16-bit).
bool scaleIntoWorkRaster(const GeometryKernels& kernels, const uint8_t* image, int W, int H,
                         uint8_t* target, int TW, int TH);

// Resamples an RW x RH raster (rows `stride` bytes apart) to DW x DH.
void resampleBilinear(const GeometryKernels& kernels, const uint8_t* region, int stride, int RW,
                      int RH, uint8_t* out, int DW, int DH);

// The bilinear value at (x, y), clamped to the raster.
double sampleBilinear(const uint8_t* raster, int stride, int RW, int RH,
                      double x, double y);

}  // namespace talvik
