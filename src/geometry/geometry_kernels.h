// The geometry layer's kernel table: the loops of the scaling and the cut
// whose instruction level may differ, one pointer each. The reference kernels
// live beside their stages, the others in x86/; every level gives the same
// bytes.
#pragma once

#include <cstdint>

namespace talvik {

// The rotation and scale of one cut, in single precision.
struct CutMapping {
    bool mapped;  // false: every pixel is the outside value
    float cs;
    float sn;
    double ox;
    double oy;
};

struct GeometryKernels {
    // The bilinear fit of an RW x RH region (rows `stride` apart) into
    // DW x DH bytes written `outStride` apart; all sizes positive.
    void (*resample)(const uint8_t* region, int stride, int RW, int RH, uint8_t* out,
                     int outStride, int DW, int DH);
    // The rows of a cut whose mapping is set, on an image of at least 2 x 2
    // pixels that 32-bit offsets can index.
    void (*cutRows)(uint8_t* out, int W, const uint8_t* image, int H, int outW, int outH,
                    const CutMapping& mapping);
};

}  // namespace talvik
