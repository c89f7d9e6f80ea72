#include "pipeline/segmentation_context.h"

#include <cstdlib>
#include <new>

#include "core/allocation_failures.h"
#include "hand/finger_length_model.h"
#include "pipeline/kernel_selection.h"

namespace talvik {

void constructContext(SegmentationContext& context) {
    resetLineSegment(context.handAxis);
    for (LineSegment& line : context.workspace.fingerLines) {
        resetLineSegment(line);
    }
    for (LineSegment& line : context.workspace.gapLines) {
        resetLineSegment(line);
    }
    for (TrackRecord& track : context.fingerGuides) {
        resetTrackRecord(track);
    }
    for (TrackRecord& track : context.gapGuides) {
        resetTrackRecord(track);
    }
    for (TrackRecord& track : context.candidates) {
        resetTrackRecord(track);
    }
    resetLineSegment(context.meanFingerLine);
    // The model is normalised once per process; touching it here makes the
    // first construction pay for it rather than a segmentation.
    (void)fingerLengthModel();
    context.imageWidth = 0;
    context.imageHeight = 0;
    context.fingerCount = 0;
    context.workRaster = nullptr;
    context.workRasterWidth = 0;
    context.workRasterHeight = 0;
    context.kernels = &selectedKernels();
    useKernels(context.workspace, *context.kernels);
}

void releaseResults(SegmentationContext& context) {
    for (int i = 0; i < context.fingerCount && i < kMaxFingers; ++i) {
        destroyFingerRecord(context.fingers[i]);
        context.fingers[i] = nullptr;
    }
    if (context.workRaster != nullptr) {
        std::free(context.workRaster);
        context.workRaster = nullptr;
        context.workRasterWidth = 0;
        context.workRasterHeight = 0;
    }
}

SegmentationContext* createContext() {
    // The block is cleared, so that what a fresh context reports before any
    // hand was found (hand rectangle, hand side, working rasters) is zero:
    // an all-zero rectangle and a left hand.
    void* block = allocationFails(AllocationSite::Context)
                      ? nullptr
                      : std::calloc(1, sizeof(SegmentationContext));
    if (block == nullptr) {
        return nullptr;
    }
    auto* context = static_cast<SegmentationContext*>(block);
    constructContext(*context);
    return context;
}

void destroyContext(SegmentationContext* context) {
    if (context == nullptr) {
        return;
    }
    releaseResults(*context);
    std::free(context);
}

}  // namespace talvik
