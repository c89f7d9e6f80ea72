#pragma once

#include "hand/hand_records.h"

namespace talvik {

// The palm rectangle below the finger bases. Reads the input's height,
// hand.rightHand, hand.phalanxUnit and hand.meanFingerLine; drops the
// phalanx segments of hand.fingers that lie in the palm; reads and writes
// hand.handAxis; writes hand.handBox.
void fitHandRectangle(const HandInput& input, HandRecords& hand);

}  // namespace talvik
