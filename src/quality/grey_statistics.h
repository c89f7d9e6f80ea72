// Percentiles of grey samples and the border rule that tells a bright hand
// on a dark background from a print, shared by the polarity decision (on the
// input) and the quality assessment (on the work raster).
#pragma once

#include <cstdint>

namespace talvik {

// A histogram of grey values; percentiles by count, no floating point.
struct GreyHistogram {
    uint32_t counts[256];
    uint32_t total;
};

void clearHistogram(GreyHistogram& histogram);
inline void addSample(GreyHistogram& histogram, uint8_t value) {
    ++histogram.counts[value];
    ++histogram.total;
}
// The smallest value v with at least percent % of the samples at or below
// it; 0 for an empty histogram.
int histogramPercentile(const GreyHistogram& histogram, int percent);

// A border counts as dark when three quarters of it (its 75th percentile)
// lie in the lower third of the image's grey range (5th to 95th
// percentile), and that range is wide enough to judge at all. A print on a
// bright background has its background along most of the border, near the
// top of the range, so it never counts.
inline constexpr int kDarkBorderMinimumRange = 40;
bool borderIsDark(int borderUpper, int low, int high);

// Samples the input image: a band along the four borders (about a
// thirty-second of the smaller side deep) and a grid over the whole image,
// each with at most a few thousand samples. image is width x height bytes.
struct BorderSample {
    int32_t low;          // 5th percentile of all samples
    int32_t high;         // 95th percentile of all samples
    int32_t borderUpper;  // 75th percentile of the border band
};
BorderSample sampleBorder(const uint8_t* image, int width, int height);

// The automatic polarity: true when the image's border is dark, so that the
// image is taken for a bright hand on a dark background and inverted.
bool imageBorderIsDark(const uint8_t* image, int width, int height);

}  // namespace talvik
