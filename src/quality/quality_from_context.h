// Fills the quality inputs from what a segmentation left in its context.
#pragma once

#include "quality/quality_record.h"

namespace talvik {

struct SegmentationContext;

// context: after a segmentation with at least one candidate, before the
// next one (the work raster and the hand mask are still those of the call).
// side: the hand-side evidence of that call; declaredSide -1, 0 or 1.
void gatherQualityInputs(const SegmentationContext& context, const SideEvidence& side,
                         int declaredSide, QualityInputs& out);

}  // namespace talvik
