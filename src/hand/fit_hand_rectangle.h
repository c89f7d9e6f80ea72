#pragma once

namespace talvik {

struct SegmentationContext;

void fitHandRectangle(SegmentationContext& context);

}  // namespace talvik
