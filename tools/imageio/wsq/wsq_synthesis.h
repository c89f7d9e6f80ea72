// The wavelet synthesis of WSQ: each of the 20 join regions, from the
// smallest to the whole image, is rebuilt from its four quarters, first down
// the columns and then along the rows, with the transform's two filters and
// the specification's symmetric extension at the edges of each half.
//
// The sums are those of the reference decoder, in single precision and in
// its order: for each output sample, the low-pass products in filter order,
// then the high-pass ones. A line's plan lists them once; it is then applied
// to many lines side by side (columns of a row, or a strip of rows turned on
// its side), which keeps every float operation of every sample as it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/wsq/wsq_subbands.h"
#include "imageio/wsq/wsq_tables.h"

namespace talvik::io::wsq {

// The sums that rebuild one line of `length` samples from its low-pass and
// high-pass halves (stored one after the other, the high-pass first when
// highFirst): output n is the sum of in[source[n * stride + t]] *
// weight[n * stride + t] for t below terms[n].
struct LinePlan {
    int length = 0;
    int stride = 0;
    std::vector<uint16_t> terms;
    std::vector<uint32_t> source;
    std::vector<float> weight;
};

// False when the line is too short for the filters: the edge extension would
// read outside a half or leave an output unset.
bool planLine(int length, bool highFirst, const Transform& transform, LinePlan& plan);

// Rebuilds the image in `plane` (width x height floats), using `work` (as
// many) between the two passes of each region.
bool synthesize(float* plane, float* work, int width, int height, const Subbands& subbands,
                const Transform& transform, std::string& error);

}  // namespace talvik::io::wsq
