#pragma once

namespace talvik {

struct SegmentationContext;

void alignFingers(SegmentationContext& context);

}  // namespace talvik
