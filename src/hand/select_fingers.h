#pragma once

#include "hand/hand_records.h"

namespace talvik {

// The best candidate of each finger line becomes a finger, left to right.
// Reads the input's size and candidates (a taken candidate's length is set
// to 0) and hand.handAxis; writes hand.fingers, hand.fingerCount,
// hand.fingerBaseLevel, hand.fingerHalfWidth and hand.phalanxUnit. Throws
// std::bad_alloc when a finger record finds no room.
void selectFingers(const HandInput& input, HandRecords& hand);

}  // namespace talvik
