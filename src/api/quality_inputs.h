// The quality inputs of the last segmentation on a context.
#pragma once

#include "quality/quality_record.h"

namespace talvik {

struct SegmentationContext;

// context: after a segmentation that found a candidate, before the next
// one (the work raster and the hand mask are still those of the call).
// declaredSide: the side the call was given, or kNoDeclaredSide.
void gatherQualityInputs(const SegmentationContext& context, int declaredSide,
                         QualityInputs& out);

}  // namespace talvik
