#pragma once

#include "hand/finger_record.h"

namespace talvik {

struct FingerLengthModel;

// Places the tip and the three creases of the finger and builds its three
// segments from tip to base.
void fitPhalanges(FingerRecord& finger, const FingerLengthModel& model);

}  // namespace talvik
