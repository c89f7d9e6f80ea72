// Where each subband of the WSQ decomposition lies in the plane of wavelet
// coefficients: the 20 regions the synthesis joins (each split once in
// both directions by the encoder) and the 64 quantisation subbands, for an
// image of a given size. Odd lengths split unevenly, the longer half first
// except where the specification puts the high-pass half first.
#pragma once

#include <array>

namespace talvik::io::wsq {

struct Region {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // The high-pass half comes first along the rows or along the columns.
    bool highFirstInRows = false;
    bool highFirstInColumns = false;
};

struct Subbands {
    std::array<Region, 20> joins;  // synthesised from the last to the first
    std::array<Region, 64> bands;  // the quantisation subbands, coded order
};

Subbands layoutSubbands(int width, int height);

}  // namespace talvik::io::wsq
