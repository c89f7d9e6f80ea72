#pragma once

#include <cstdint>

namespace talvik {

struct SegmentationContext;

inline constexpr int kWorkRasterAllocationFailed = -1;

// One segmentation from end to end. With a non-null cutOut the hand
// rectangle is cut out of the input into a new block the caller frees.
int segmentHand(SegmentationContext& context, const uint8_t* image, int width,
                int height, uint8_t** cutOut, int* outWidth, int* outHeight);

}  // namespace talvik
