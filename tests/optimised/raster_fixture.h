// Random working rasters for comparing the optimised paths of the stages
// with their references: noise in a chosen value range, with dark and
// bright bars and blocks laid over it so that the stages find lines, runs
// and components as they do on hands.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/detection_workspace.h"
#include "core/simd_level.h"
#include "pipeline/detection_pipeline.h"
#include "pipeline/kernel_selection.h"

namespace talvik::test {

inline std::unique_ptr<DetectionWorkspace> emptyWorkspace(int width, int height) {
    auto workspace = std::make_unique<DetectionWorkspace>();
    std::memset(workspace.get(), 0, sizeof(DetectionWorkspace));
    setInputGeometry(*workspace, width, height);
    useKernels(*workspace, selectedKernels());
    return workspace;
}

inline std::unique_ptr<DetectionWorkspace> copyOf(const DetectionWorkspace& workspace) {
    auto copy = std::make_unique<DetectionWorkspace>();
    std::memcpy(copy.get(), &workspace, sizeof(DetectionWorkspace));
    return copy;
}

// A copy whose stages run through the kernels of the level.
inline std::unique_ptr<DetectionWorkspace> copyAtLevel(const DetectionWorkspace& workspace,
                                                       SimdLevel level) {
    auto copy = copyOf(workspace);
    useKernels(*copy, kernelTable(level));
    return copy;
}

struct RasterRecipe {
    int low = 0;          // noise range, inclusive
    int high = 255;
    int bars = 4;         // slanted bars from row 0 toward the middle
    int blocks = 6;       // rectangles anywhere
    uint8_t barValue = 20;
    uint8_t blockValue = 230;
};

// Fills intRaster (and byteRaster with the low bytes, for the stages that
// start from it) after the recipe.
inline void fillRandomRaster(DetectionWorkspace& workspace, const RasterRecipe& recipe,
                             std::mt19937& generator) {
    std::uniform_int_distribution<int> noise(recipe.low, recipe.high);
    for (int i = 0; i < kRasterSize; ++i) {
        workspace.intRaster[i] = noise(generator);
    }
    std::uniform_int_distribution<int> column(-50, kRasterWidth + 50);
    std::uniform_int_distribution<int> slant(-120, 120);
    std::uniform_int_distribution<int> width(3, 60);
    std::uniform_int_distribution<int> length(20, kRasterHeight);
    for (int b = 0; b < recipe.bars; ++b) {
        const int x0 = column(generator);
        const int dx = slant(generator);
        const int half = width(generator) / 2;
        const int rows = length(generator);
        for (int r = 0; r < rows && r < kRasterHeight; ++r) {
            const int centre = x0 + dx * r / kRasterHeight;
            for (int x = centre - half; x <= centre + half; ++x) {
                if (x >= 0 && x < kRasterWidth) {
                    workspace.intRaster[r * kRasterWidth + x] = recipe.barValue;
                }
            }
        }
    }
    std::uniform_int_distribution<int> row(0, kRasterHeight - 1);
    for (int b = 0; b < recipe.blocks; ++b) {
        const int x0 = column(generator);
        const int y0 = row(generator);
        const int w = width(generator) * 2;
        const int h = width(generator);
        for (int r = y0; r < y0 + h && r < kRasterHeight; ++r) {
            for (int x = x0; x < x0 + w; ++x) {
                if (x >= 0 && x < kRasterWidth) {
                    workspace.intRaster[r * kRasterWidth + x] = recipe.blockValue;
                }
            }
        }
    }
    for (int i = 0; i < kRasterSize; ++i) {
        workspace.byteRaster[i] = static_cast<uint8_t>(workspace.intRaster[i] & 0xFF);
    }
}

// An image of uniform random bytes, row-major.
inline std::vector<uint8_t> randomPixels(int width, int height, std::mt19937& generator) {
    std::uniform_int_distribution<int> value(0, 255);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    for (uint8_t& pixel : pixels) {
        pixel = static_cast<uint8_t>(value(generator));
    }
    return pixels;
}

inline bool sameBytes(const void* a, const void* b, size_t size) {
    return std::memcmp(a, b, size) == 0;
}

// The levels this build and machine run, the reference first.
inline std::vector<SimdLevel> availableLevels() {
    std::vector<SimdLevel> levels;
    for (SimdLevel level :
         {SimdLevel::Reference, SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
        if (simdLevelAvailable(level)) {
            levels.push_back(level);
        }
    }
    return levels;
}

}  // namespace talvik::test
