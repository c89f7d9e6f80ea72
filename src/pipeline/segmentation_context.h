// The record behind the host's handle: all state of a segmentation. The
// hand analysis's records are its base, so that the hand stages see them
// and nothing else of it.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/detection_workspace.h"
#include "core/line_segment.h"
#include "hand/hand_records.h"
#include "hand/oriented_box.h"
#include "pipeline/kernel_table.h"

namespace talvik {

inline constexpr int kWorkRasterWidth = 1001;
inline constexpr int kWorkRasterHeight = 251;

// The hand rectangle and side of the last call that completed: what a later
// call without a candidate reports, and what a call that fails for want of
// memory leaves in place.
struct ReportedState {
    OrientedBox handBox;
    int32_t rightHand;
};

struct SegmentationContext : HandRecords {
    int32_t imageWidth;
    int32_t imageHeight;
    int32_t halfImageHeight;
    int32_t halfImageWidth;
    DetectionWorkspace workspace;
    // The table of the call in progress: its detection stages and its cut.
    const KernelTable* kernels;
    uint8_t* workRaster;
    int32_t workRasterWidth;
    int32_t workRasterHeight;
    TrackRecord fingerGuides[4];
    TrackRecord gapGuides[5];
    int32_t fingerGuideCount;
    int32_t gapGuideCount;
    TrackRecord candidates[kMaxCandidates];
    int32_t candidateCount;
    ReportedState lastCompleted;
    // Nonzero while a call runs on this context (ContextClaim); a plain
    // word, reached through std::atomic_ref, since the context is a cleared
    // block rather than a constructed object.
    alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t busy;
};

// One call's hold on a context: a second call on a context that is still
// in a call (one handle used from two threads, which the interface does not
// allow) finds it held and is refused, instead of freeing what the first is
// reading. One atomic exchange and one store a call.
class ContextClaim {
public:
    explicit ContextClaim(SegmentationContext& context)
        : busy_(context.busy), held_(busy_.exchange(1, std::memory_order_acquire) == 0) {}
    ~ContextClaim() {
        if (held_) busy_.store(0, std::memory_order_release);
    }
    ContextClaim(const ContextClaim&) = delete;
    ContextClaim& operator=(const ContextClaim&) = delete;

    bool held() const { return held_; }

private:
    std::atomic_ref<uint32_t> busy_;
    bool held_;
};

// The hand stages' view of the context's input: the image size and the
// candidates.
inline HandInput handInputOf(SegmentationContext& context) {
    return {context.imageWidth, context.imageHeight, context.candidates,
            context.candidateCount};
}

// Builds a freshly allocated context in place.
void constructContext(SegmentationContext& context);

// Frees the finger records and the work raster of the last segmentation.
void releaseResults(SegmentationContext& context);

// Allocates and constructs a context; null when the heap has no room.
SegmentationContext* createContext();
// Releases the results and frees the context. Null is ignored.
void destroyContext(SegmentationContext* context);

}  // namespace talvik
