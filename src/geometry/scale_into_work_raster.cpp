#include "geometry/scale_into_work_raster.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "geometry/geometry_kernels.h"
#include "geometry/scale_into_work_raster_kernels.h"

namespace talvik {
namespace {

// Region sizes and offsets are held in 16 bits.
constexpr int kMaxRegionSide = 32767;

struct Region {
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
};

void resampleInto(const GeometryKernels& kernels, const uint8_t* region, int stride, int RW,
                  int RH, uint8_t* out, int outStride, int DW, int DH) {
    if (region == nullptr || out == nullptr || DW <= 0 || DH <= 0 || RW <= 0 || RH <= 0) {
        // sampleBilinear gives 0 for an empty raster.
        if (out != nullptr) {
            for (int i = 0; i < DH; ++i) {
                std::memset(out + static_cast<size_t>(i) * outStride, 0,
                            static_cast<size_t>(DW > 0 ? DW : 0));
            }
        }
        return;
    }
    kernels.resample(region, stride, RW, RH, out, outStride, DW, DH);
}

// One axis of the fit: the source extent and offset, and the target extent
// and offset. False when a size does not fit the 16-bit region fields.
bool fitAxis(int source, int target, int16_t& sourceOffset, int16_t& sourceSize,
             int16_t& targetOffset, int16_t& targetSize) {
    const float scale =
        static_cast<float>(source / static_cast<double>(static_cast<float>(target)));
    int size = static_cast<int>(static_cast<double>(static_cast<float>(target)) *
                                static_cast<double>(scale));
    int offset = (source - size) / 2;
    if (size > source) {
        size = source;
        offset = 0;
    }
    int fitted = static_cast<int>(size / static_cast<double>(scale));
    int fittedOffset = (target - fitted) / 2;
    if (fittedOffset < 0) {
        fittedOffset = 0;
    }
    if (fitted > kMaxRegionSide) {
        return false;
    }
    sourceOffset = static_cast<int16_t>(offset);
    sourceSize = static_cast<int16_t>(size);
    targetOffset = static_cast<int16_t>(fittedOffset);
    targetSize = static_cast<int16_t>(fitted);
    return true;
}

// Zeroes the target outside the fitted region: at most a few columns on
// either side and a row or a few below and above, rather than all of it.
void clearMargins(uint8_t* target, int TW, int TH, const Region& fitted) {
    const size_t rowBytes = static_cast<size_t>(TW);
    const int top = fitted.y;
    const int bottom = fitted.y + fitted.height;
    std::memset(target, 0, static_cast<size_t>(top) * rowBytes);
    std::memset(target + static_cast<size_t>(bottom) * rowBytes, 0,
                static_cast<size_t>(TH - bottom) * rowBytes);
    const int right = fitted.x + fitted.width;
    for (int r = top; r < bottom; ++r) {
        uint8_t* row = target + static_cast<size_t>(r) * rowBytes;
        for (int c = 0; c < fitted.x; ++c) {
            row[c] = 0;
        }
        for (int c = right; c < TW; ++c) {
            row[c] = 0;
        }
    }
}

}  // namespace

// The sampling grid of resampleBilinear, writing rows `outStride` bytes apart
// so that the result can go straight into a larger target.
void resampleReference(const uint8_t* region, int stride, int RW, int RH, uint8_t* out,
                       int outStride, int DW, int DH) {
    const double stepX = static_cast<double>(RW) / DW;
    const double stepY = static_cast<double>(RH) / DH;
    for (int i = 0; i < DH; ++i) {
        const double y = i * stepY;
        uint8_t* row = out + static_cast<size_t>(i) * outStride;
        for (int j = 0; j < DW; ++j) {
            const double x = j * stepX;
            row[j] = static_cast<uint8_t>(
                std::floor(sampleBilinear(region, stride, RW, RH, x, y)));
        }
    }
}

bool scaleIntoWorkRaster(const GeometryKernels& kernels, const uint8_t* image, int W, int H,
                         uint8_t* target, int TW, int TH) {
    if (image == nullptr || target == nullptr || W <= 0 || H <= 0 || TW <= 0 ||
        TH <= 0) {
        return false;
    }
    // Wider sizes do not fit the 16-bit region fields.
    if (W > kMaxRegionSide || H > kMaxRegionSide || TW > kMaxRegionSide ||
        TH > kMaxRegionSide) {
        return false;
    }

    Region source{};
    Region fitted{};
    if (!fitAxis(W, TW, source.x, source.width, fitted.x, fitted.width) ||
        !fitAxis(H, TH, source.y, source.height, fitted.y, fitted.height)) {
        return false;
    }
    if (source.x < 0 || source.x + source.width > W || source.y < 0 ||
        source.y + source.height > H || fitted.x + fitted.width > TW ||
        fitted.y + fitted.height > TH) {
        return false;
    }

    // The margins around the fitted region are 0 (the resampling writes the
    // whole region); the region is sampled straight from the input, row by
    // row at the input's own stride.
    clearMargins(target, TW, TH, fitted);
    const uint8_t* origin =
        image + static_cast<size_t>(source.y) * static_cast<size_t>(W) + source.x;
    uint8_t* destination =
        target + static_cast<size_t>(fitted.y) * static_cast<size_t>(TW) + fitted.x;
    resampleInto(kernels, origin, W, source.width, source.height, destination, TW,
                 fitted.width, fitted.height);
    return true;
}

void resampleBilinear(const GeometryKernels& kernels, const uint8_t* region, int stride, int RW,
                      int RH, uint8_t* out, int DW, int DH) {
    resampleInto(kernels, region, stride, RW, RH, out, DW, DW, DH);
}

double sampleBilinear(const uint8_t* raster, int stride, int RW, int RH,
                      double x, double y) {
    if (raster == nullptr || RW <= 0 || RH <= 0) {
        return 0;
    }
    // On a raster one pixel wide (high) the clamp leaves x (y) just below 0,
    // so the next column (row) would lie outside: the pixel's own is used.
    const AxisSample column = axisSample(x, RW);
    const AxisSample line = axisSample(y, RH);
    const int ix = column.first;
    const int ix1 = column.second;
    const int iy = line.first;
    const int iy1 = line.second;
    const double fx = column.fraction;
    const double fy = line.fraction;
    const uint8_t* row0 = raster + static_cast<size_t>(iy) * static_cast<size_t>(stride);
    const uint8_t* row1 = raster + static_cast<size_t>(iy1) * static_cast<size_t>(stride);
    const double p00 = row0[ix];
    const double p10 = row0[ix1];
    const double p01 = row1[ix];
    const double p11 = row1[ix1];
    const double left = p00 + fy * (p01 - p00);
    const double right = p10 + fy * (p11 - p10);
    return left + fx * (right - left);
}

}  // namespace talvik
