// The record behind the host's handle: all state of a segmentation.
#pragma once

#include <cstdint>

#include "hand/finger_length_model.h"
#include "hand/finger_record.h"
#include "hand/oriented_box.h"
#include "preparation/detection_workspace.h"
#include "preparation/line_segment.h"

namespace talvik {

inline constexpr int kWorkRasterWidth = 1001;
inline constexpr int kWorkRasterHeight = 251;
inline constexpr int kMaxCandidates = 1000;
inline constexpr int kMaxFingers = 4;

struct SegmentationContext {
    OrientedBox handBox;
    LineSegment handAxis;
    int32_t imageWidth;
    int32_t imageHeight;
    int32_t halfImageHeight;
    int32_t halfImageWidth;
    DetectionWorkspace workspace;
    uint8_t* workRaster;
    int32_t workRasterWidth;
    int32_t workRasterHeight;
    TrackRecord fingerGuides[4];
    TrackRecord gapGuides[5];
    int32_t fingerGuideCount;
    int32_t gapGuideCount;
    TrackRecord candidates[kMaxCandidates];
    int32_t candidateCount;
    int32_t rightHand;
    int32_t fingerCount;
    FingerRecord* fingers[kMaxFingers];
    LineSegment meanFingerLine;
    double fingerBaseLevel;
    double fingerHalfWidth;
    double fingerSpacing;
    double phalanxUnit;
};

// Builds a freshly allocated context in place.
void constructContext(SegmentationContext& context);

// Frees the finger records and the work raster of the last segmentation.
void releaseResults(SegmentationContext& context);

// Allocates and constructs a context; null when the heap has no room.
SegmentationContext* createContext();
// Releases the results and frees the context. Null is ignored.
void destroyContext(SegmentationContext* context);

}  // namespace talvik
