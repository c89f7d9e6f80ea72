// Placeholder until the stage is built.
#include "hand/fit_phalanges.h"

namespace talvik {
void fitPhalanges(FingerRecord&, const FingerLengthModel&) {}

}  // namespace talvik
