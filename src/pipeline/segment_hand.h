#pragma once

#include <cstdint>

namespace talvik {

struct SegmentationContext;

inline constexpr int kWorkRasterAllocationFailed = -1;

// One segmentation from end to end. With a non-null cutOut the hand
// rectangle is cut out of the input into a new block the caller frees.
int segmentHand(SegmentationContext& context, const uint8_t* image, int width,
                int height, uint8_t** cutOut, int* outWidth, int* outHeight);

// The same segmentation with the cut-out written into the caller's buffer,
// which must hold outWidth x outHeight bytes; outWidth and outHeight are set
// only when a cut-out was written. The buffer is untouched on failure and
// when no hand is found. A buffer that overlaps the image is written only
// after the cut is complete.
int segmentHandInto(SegmentationContext& context, const uint8_t* image, int width,
                    int height, uint8_t* buffer, int* outWidth, int* outHeight);

}  // namespace talvik
