#pragma once

#include "hand/hand_records.h"

namespace talvik {

// Pulls long fingers that run into the palm up to their neighbours, widens
// the fingers and fits their phalanges. Reads hand.rightHand and
// hand.fingerBaseLevel; reads and writes hand.fingers (tracks, expected
// lengths, segments), hand.phalanxUnit and hand.fingerHalfWidth; writes
// hand.fingerSpacing and hand.meanFingerLine. Throws std::bad_alloc when a
// phalanx segment finds no room.
void alignFingers(HandRecords& hand);

}  // namespace talvik
