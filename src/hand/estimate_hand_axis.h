#pragma once

namespace talvik {

struct SegmentationContext;

void estimateHandAxis(SegmentationContext& context);

}  // namespace talvik
