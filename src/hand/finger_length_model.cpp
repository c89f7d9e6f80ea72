/*
 * Holds the raw length proportions, scales them to a mean of 1 and hands out one shared copy by
 * reference.
 */
#include "hand/finger_length_model.h"

namespace talvik {
namespace {

FingerLengthModel normalisedModel() {
    FingerLengthModel model = {
        {5.6, 7.0, 7.5, 6.5},
        {6.5, 7.5, 7.0, 5.6},
        {2.4, 2.0, 2.5},
    };
    const double* left = model.fingerLengthWeightsLeft;
    // Taken before the loop because left points at the array the loop overwrites: 26.6 / 4 = 6.65,
    // so 7.5 becomes about 1.128.
    const double m = (left[0] + left[1] + left[2] + left[3]) * 0.25;
    for (int i = 0; i < 4; ++i) {
        model.fingerLengthWeightsLeft[i] = model.fingerLengthWeightsLeft[i] / m;
        model.fingerLengthWeightsRight[i] = model.fingerLengthWeightsRight[i] / m;
    }
    const double* gaps = model.phalanxGapWeights;
    const double g = (gaps[0] + gaps[1] + gaps[2]) / 3;
    for (int i = 0; i < 3; ++i) {
        model.phalanxGapWeights[i] = model.phalanxGapWeights[i] / g;
    }
    return model;
}

}  // namespace

const FingerLengthModel& fingerLengthModel() {
    static const FingerLengthModel model = normalisedModel();
    return model;
}

}  // namespace talvik
