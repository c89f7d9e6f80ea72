#pragma once

#include "hand/hand_records.h"

namespace talvik {

// A caller's declared side: none, so that the fingers decide; or 0 (left)
// or 1 (right).
inline constexpr int kNoDeclaredSide = -1;

// Right or left hand, from the fingers (three or more) or else from the
// palm candidates. Reads hand.handAxis, hand.fingers, hand.fingerCount and
// hand.fingerHalfWidth, and the input's candidates; writes hand.sideDecision,
// hand.rightHand and every finger's fingerCode. With a declared side the
// decision is still made and recorded, but rightHand and the codes are
// those of the declared side, so that every later stage works with it.
void decideHandSide(const HandInput& input, HandRecords& hand,
                    int declaredSide = kNoDeclaredSide);

}  // namespace talvik
