#pragma once

namespace talvik {

struct SegmentationContext;

void selectFingers(SegmentationContext& context);

}  // namespace talvik
