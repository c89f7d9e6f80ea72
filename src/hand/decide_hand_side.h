#pragma once

namespace talvik {

struct SegmentationContext;

void decideHandSide(SegmentationContext& context);

}  // namespace talvik
