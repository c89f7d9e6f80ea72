#pragma once

#include "hand/hand_records.h"

namespace talvik {

// Right or left hand, from the fingers (three or more) or else from the
// palm candidates. Reads hand.handAxis, hand.fingers, hand.fingerCount and
// hand.fingerHalfWidth, and the input's candidates; writes hand.rightHand and
// every finger's fingerCode.
void decideHandSide(const HandInput& input, HandRecords& hand);

}  // namespace talvik
