// The finger-length model: expected finger lengths for each hand side and
// the relative lengths of a finger's three segments.
#pragma once

namespace talvik {

struct FingerLengthModel {
    double fingerLengthWeightsLeft[4];   // little, ring, middle, index
    double fingerLengthWeightsRight[4];  // index, middle, ring, little
    double phalanxGapWeights[3];         // tip, middle, base segment
};

// Normalised once per process on first use (thread-safe): both length groups
// by the mean of the left group, the gap weights by their own mean. One
// normalisation only, so results never depend on how many contexts exist.
const FingerLengthModel& fingerLengthModel();

}  // namespace talvik
