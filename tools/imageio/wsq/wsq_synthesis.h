// The wavelet synthesis of WSQ: each of the 20 join regions, from the
// smallest to the whole image, is rebuilt from its four quarters, first down
// the columns and then along the rows, with the transform's two filters and
// the WSQ specification's symmetric extension at the edges of each half.
//
// The sums are those of the reference decoder, in single precision and in
// its order: for each output sample, the low-pass products in filter order,
// then the high-pass ones. A line's plan lists them once; the column pass
// applies it to every column of a row at once, the row pass to four output
// pairs at once away from the row's ends, which keeps every float operation
// of every sample as it is.
#pragma once

#include <cstddef>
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

// Rebuilds the image from the coefficients in `plane` (the subbands'
// image size, width floats a row, overwritten) into `grey`, width bytes a row, with toGrey.
bool synthesize(float* plane, int width, const Subbands& subbands, const Transform& transform, float shift,
                float scale, uint8_t* grey, std::string& error);

// The reference decoder's last step: M + R * sample, rounded half up by
// adding 0.5 and truncating, clamped to 0 and 255. False when a sample is
// not a number (its byte is then 0).
bool toGrey(const float* samples, size_t count, float shift, float scale, uint8_t* out);

}  // namespace talvik::io::wsq
