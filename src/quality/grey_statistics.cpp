/*
 * Judges whether an image has a dark border from histograms of sampled grey values. Sampling fills
 * two of them, one from bands along the edges and one from those same bands plus a grid over the
 * image, and reduces them to three percentiles, which the border rule then compares. GreyHistogram
 * has no initialisers, so a histogram must be cleared before samples are added.
 */
#include "quality/grey_statistics.h"

#include <cstddef>
#include <cstring>

namespace talvik {

void clearHistogram(GreyHistogram& histogram) {
    std::memset(histogram.counts, 0, sizeof histogram.counts);
    histogram.total = 0;
}

int histogramPercentile(const GreyHistogram& histogram, int percent) {
    if (histogram.total == 0) {
        return 0;
    }
    // At least ceil(total * percent / 100) samples, and at least one.
    const uint64_t wanted64 =
        (static_cast<uint64_t>(histogram.total) * static_cast<uint64_t>(percent) + 99) / 100;
    // With 10 samples and percent 75, (750 + 99) / 100 gives 8, so the eighth smallest sample is
    // the result. A wanted count of 0 would be met at value 0 even with no sample there; raising
    // it to 1 makes percent 0 return the smallest sample.
    const uint64_t wanted = wanted64 == 0 ? 1 : wanted64;
    uint64_t seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += histogram.counts[v];
        if (seen >= wanted) {
            return v;
        }
    }
    return 255;
}

// With low 40 and high 220 the range is 180: a borderUpper of 99 gives 177 and is dark, 100 gives
// 180 and is not.
bool borderIsDark(int borderUpper, int low, int high) {
    const int range = high - low;
    if (range < kDarkBorderMinimumRange) {
        return false;
    }
    // 3 * (upper - low) < range: the lower third, in integers.
    return 3 * (borderUpper - low) < range;
}

namespace {

void sampleBand(const uint8_t* image, int width, int x0, int x1, int y0, int y1, int stepX,
                int stepY, GreyHistogram& border, GreyHistogram& all) {
    for (int y = y0; y < y1; y += stepY) {
        const uint8_t* row = image + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = x0; x < x1; x += stepX) {
            addSample(border, row[x]);
            addSample(all, row[x]);
        }
    }
}

}  // namespace

BorderSample sampleBorder(const uint8_t* image, int width, int height) {
    GreyHistogram border;
    GreyHistogram all;
    clearHistogram(border);
    clearHistogram(all);
    const int side = width < height ? width : height;
    // A 1600 x 1200 image gets bands 37 pixels deep, sampled every 6 columns or 4 rows along the
    // border and every 9 pixels across it.
    const int depth = side / 32 > 1 ? side / 32 : 1;
    const int stepAlongX = width / 256 > 1 ? width / 256 : 1;
    const int stepAlongY = height / 256 > 1 ? height / 256 : 1;
    const int stepAcross = depth / 4 > 1 ? depth / 4 : 1;
    const int bandW = depth < width ? depth : width;
    const int bandH = depth < height ? depth : height;
    // Top and bottom bands over the full width, left and right between them.
    sampleBand(image, width, 0, width, 0, bandH, stepAlongX, stepAcross, border, all);
    sampleBand(image, width, 0, width, height - bandH, height, stepAlongX, stepAcross, border,
               all);
    sampleBand(image, width, 0, bandW, bandH, height - bandH, stepAcross, stepAlongY, border, all);
    sampleBand(image, width, width - bandW, width, bandH, height - bandH, stepAcross, stepAlongY,
               border, all);
    // The grid: 64 x 64 points at the centres of equal cells.
    for (int j = 0; j < 64; ++j) {
        // The factor is at most 127 / 128, so y stays below height; a side shorter than 64 repeats
        // pixels. Width and height must be at least 1.
        const int y = static_cast<int>((static_cast<int64_t>(2 * j + 1) * height) / 128);
        const uint8_t* row = image + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int i = 0; i < 64; ++i) {
            const int x = static_cast<int>((static_cast<int64_t>(2 * i + 1) * width) / 128);
            addSample(all, row[x]);
        }
    }
    BorderSample sample;
    sample.low = histogramPercentile(all, 5);
    sample.high = histogramPercentile(all, 95);
    sample.borderUpper = histogramPercentile(border, 75);
    return sample;
}

bool imageBorderIsDark(const uint8_t* image, int width, int height) {
    const BorderSample sample = sampleBorder(image, width, height);
    return borderIsDark(sample.borderUpper, sample.low, sample.high);
}

}  // namespace talvik
