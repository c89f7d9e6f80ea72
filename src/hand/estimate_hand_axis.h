#pragma once

#include "hand/hand_records.h"

namespace talvik {

// The first hand axis from the candidates in the middle band of the image.
// Reads the input's size and candidates; writes hand.handAxis and
// hand.handBox.
void estimateHandAxis(const HandInput& input, HandRecords& hand);

}  // namespace talvik
